/*
 * Starting and stopping only flip a flag on one lazily built manager.
 */
#include "dlg/DlgManager.h"

void DlgManager::Initialize() { Instance().mbRunning = true; }
void DlgManager::Shutdown() { Instance().mbRunning = false; }

DlgManager& DlgManager::Instance()
{
    static DlgManager manager;
    return manager;
}
