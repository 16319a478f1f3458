/*
 * Keeps one process-wide debugging flag, off at start; the other functions do nothing.
 */
#include "dialog/DialogSystem.h"

namespace {
bool gDebuggingMode = false;
}

void DialogSystem::SetDebuggingMode(bool on) { gDebuggingMode = on; }
bool DialogSystem::GetDebuggingMode() { return gDebuggingMode; }

void DialogSystem::LoadPrefs() {}
void ResetDialogUIForward() {}
