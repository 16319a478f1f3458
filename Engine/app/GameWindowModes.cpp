// The window modes that scripts switch. No message maps and no stored window position exist
// yet, so the modes change nothing; they are here so that callers have their final form.
#include "app/GameWindow.h"

void GameWindow::EnterGameMessageMap() {}

void GameWindow::EnterEditorMessageMap() {}

void GameWindow::RestoreWindowPosition() {}
