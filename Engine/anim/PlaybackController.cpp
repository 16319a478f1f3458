/*
 * Manages the life of playback controllers: pool cells, membership of the global list, reference
 * counts and the binding to script objects. Construction links a controller into the list and
 * destruction unlinks it, while FreeUnreferenced walks that list and deletes those with a count of
 * 0. The meta operations keep a flag that tells the destructor whether to look for a script
 * object.
 */
#include "anim/PlaybackController.h"

#include "meta/MetaClassDescriptionGetter.h"
#include "meta/MetaOperations.h"
#include "script/ScriptManager.h"
#include "script/ScriptObject.h"

namespace {

MetaOpResult MarkScriptObject(void* pObj, MetaClassDescription*, MetaMemberDescription*, void*)
{
    static_cast<PlaybackController*>(pObj)->mFlags |= PlaybackController::kPlaybackHasScriptObject;
    return eMetaOp_Succeed;
}

MetaOpResult ClearScriptObject(void* pObj, MetaClassDescription*, MetaMemberDescription*, void*)
{
    static_cast<PlaybackController*>(pObj)->mFlags &= ~PlaybackController::kPlaybackHasScriptObject;
    return eMetaOp_Succeed;
}

void* NewController() { return new PlaybackController(); }
void DeleteController(void* p) { delete static_cast<PlaybackController*>(p); }
void ConstructController(void* p)
{
    if (p)
        new (p) PlaybackController();
}
// Runs the destructor only; the storage stays with the caller, unlike DeleteController, which also
// returns the cell to the pool.
void DestroyController(void* p) { static_cast<PlaybackController*>(p)->~PlaybackController(); }

// The null fourth entry is the copy constructor, which this class deletes.
const MetaObjectFunctions kControllerFunctions = {&NewController, &DeleteController, &ConstructController,
                                                  nullptr, &DestroyController, nullptr};
MetaOperationDescription sOps[2];

} // namespace

// The count starts at 0, so a new controller goes in the next FreeUnreferenced pass unless
// something takes a reference first.
PlaybackController::PlaybackController() { GetList().AddTail(this); }

PlaybackController::~PlaybackController()
{
    // A script that still holds the controller's table then holds an object bound to nothing.
    if (mFlags & kPlaybackHasScriptObject) {
        if (ScriptObject* object = ScriptManager::FindScriptObject(this))
            object->SetObject(nullptr, nullptr);
    }
    GetList().Remove(this);
}

void* PlaybackController::operator new(size_t size) noexcept
{
    // A larger derived class would overrun the cell. Null from this noexcept function makes the
    // new expression yield null without running the constructor.
    if (size > sizeof(PlaybackController))
        return nullptr;
    return GetPool().Alloc(false);
}

void PlaybackController::operator delete(void* pCell)
{
    if (pCell)
        GetPool().Free(pCell, false);
}

Ptr<PlaybackController> PlaybackController::GetRootController() { return Ptr<PlaybackController>(this); }

PlaybackController::Pool& PlaybackController::GetPool()
{
    // Created on first use, so it is ready even for a controller made during static
    // initialisation.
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
    // A count may fall to 0 behind the walk, so passes repeat until one deletes nothing: with
    // three unreferenced controllers, the first pass deletes three and the second finds none and
    // returns.
    for (;;) {
        int deleted = 0;
        auto walk = GetList().Walk();
        while (PlaybackController* c = walk.Next()) {
            if (c->mRefCount == 0) {
                // The destructor unlinks the node that the walk has just returned, so the walk
                // must tolerate that removal.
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

void PlaybackController::CallEndCallbacks() { mEndCallbacks.Call(this, GetMetaClassDescription<PlaybackController>()); }

void PlaybackController::Kill()
{
    // Active is cleared before the callbacks and killed is set after them, so on a first Kill the
    // callbacks see neither bit: 0x10 becomes 0, then 0x4000.
    mFlags &= ~kPlaybackActive;
    mKillCallbacks.Call(this, GetMetaClassDescription<PlaybackController>());
    mFlags |= kPlaybackKilled;
}

void PlaybackController::InitMetaClassDescription(MetaClassDescription& d)
{
    d.mpObjectFunctions = &kControllerFunctions;
    sOps[0] = {eMetaOpAddScriptRef, &MarkScriptObject, nullptr};
    sOps[1] = {eMetaOpRemoveScriptRef, &ClearScriptObject, nullptr};
    d.InstallSpecializedMetaOperation(&sOps[0]);
    d.InstallSpecializedMetaOperation(&sOps[1]);
}
