/*
 * Keeps the single shared service table, built on first use, and the null-checked cursor query.
 */
#include "scene/SceneServices.h"

SceneServices& GetSceneServices()
{
    static SceneServices services;
    return services;
}

void SceneServices::GetCursorClientPos(int32_t* x, int32_t* y) const
{
    if (mpGetCursorClientPos) {
        mpGetCursorClientPos(x, y);
        return;
    }
    *x = -1;
    *y = -1;
}
