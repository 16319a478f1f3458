/*
 * Gives the manager's start-up, shutdown and per-frame steps empty bodies.
 */
#include "dialog/DialogManager.h"

void DialogManager::Initialize() {}
void DialogManager::ReleaseResources() {}
void DialogManager::Update() {}
