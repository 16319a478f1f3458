/*
 * Holds two process-wide values behind plain getters and setters; they are kept in memory only and
 * are not locked.
 */
#include "app/GameSettings.h"

namespace {
bool sbPermitsManualSaves = true;
int32_t sCurrentProjectID = 0;
} // namespace

namespace GameSettings {

bool GetPermitsManualSaves() { return sbPermitsManualSaves; }
void SetPermitsManualSaves(bool permitted) { sbPermitsManualSaves = permitted; }

int32_t GetCurrentProjectID() { return sCurrentProjectID; }
void SetCurrentProjectID(int32_t id) { sCurrentProjectID = id; }

} // namespace GameSettings
