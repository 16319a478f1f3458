/*
 * Builds the one record pool on first use, after the controllers' pool.
 */
#include "anim/AnimationMixerValueInfo.h"

AnimationMixerValueInfo::Pool& AnimationMixerValueInfo::GetPool()
{
    PlaybackController::GetPool();
    static Pool sPool;
    return sPool;
}
