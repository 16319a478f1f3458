#include "anim/PlaybackController.h"

PlaybackController::PlaybackController() { GetList().AddTail(this); }

PlaybackController::~PlaybackController() { GetList().Remove(this); }

void* PlaybackController::operator new(size_t size) noexcept
{
    if (size > sizeof(PlaybackController))
        return nullptr;
    return GetPool().Alloc(false);
}

void PlaybackController::operator delete(void* pCell)
{
    if (pCell)
        GetPool().Free(pCell, false);
}

PlaybackController::Pool& PlaybackController::GetPool()
{
    static Pool sPool;
    return sPool;
}

LinkedList<PlaybackController>& PlaybackController::GetList()
{
    static LinkedList<PlaybackController> sList;
    return sList;
}

void PlaybackController::FreeUnreferenced()
{
    for (;;) {
        int deleted = 0;
        auto walk = GetList().Walk();
        while (PlaybackController* c = walk.Next()) {
            if (c->mRefCount == 0) {
                delete c;
                ++deleted;
            }
        }
        if (deleted == 0)
            return;
    }
}

void PlaybackController::ModifyRefCount(PlaybackController* pController, int delta)
{
    pController->mRefCount += delta;
}
