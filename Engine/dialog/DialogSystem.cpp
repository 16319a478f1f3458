#include "dialog/DialogSystem.h"

void DialogSystem::LoadPrefs() {}
void ResetDialogUIForward() {}
