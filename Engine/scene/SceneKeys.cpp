// The scene's settings that the keys of its agent set, the global scene volumes, and the
// per-record scene keys of a new record.
#include "anim/PlaybackController.h"
#include "core/math/Quaternion.h"
#include "core/math/Vector3.h"
#include "core/uid/IdSlotTable.h"
#include "path/WalkBoxes.h"
#include "resources/cache/HandleObjectInfo.h"
#include "scene/Scene.h"
#include "scene/SceneKeyNames.h"

namespace {

// The scene volumes: the audio update multiplies its own volumes by them every frame.
struct SceneVolumes {
    float mMaster = 1.0f;
    float mVoice = 1.0f;
    float mSfx = 1.0f;
    float mMusic = 1.0f;
    float mAmbient = 1.0f;
};

SceneVolumes& Volumes()
{
    static SceneVolumes volumes;
    return volumes;
}

// The keys' default of -1 (and any negative value) keeps the volume another scene set.
void StoreVolume(float& volume, float value)
{
    if (value >= 0.0f)
        volume = value;
}

} // namespace

void Scene::SetAmbientColor(const Color& color) { mAmbientColor = color; }
void Scene::SetGlowClearColor(const Color& color) { mGlowClearColor = color; }
void Scene::SetInputEnabled(bool enabled) { mbInputEnabled = enabled; }
void Scene::SetAfterEffectEnabled(bool enabled) { mbAfterEffectEnabled = enabled; }

void Scene::SetExcludeFromSaveGames(bool exclude)
{
    mFlags = exclude ? (mFlags | kExcludeFromSaveGames) : (mFlags & ~kExcludeFromSaveGames);
}

void Scene::SetStopMotion(bool stopMotion) { mFlags = stopMotion ? (mFlags | kStopMotion) : (mFlags & ~kStopMotion); }

void Scene::SetMasterVolume(float volume) { StoreVolume(Volumes().mMaster, volume); }
void Scene::SetVoiceVolume(float volume) { StoreVolume(Volumes().mVoice, volume); }
void Scene::SetSfxVolume(float volume) { StoreVolume(Volumes().mSfx, volume); }
void Scene::SetMusicVolume(float volume) { StoreVolume(Volumes().mMusic, volume); }
void Scene::SetAmbientVolume(float volume) { StoreVolume(Volumes().mAmbient, volume); }

float Scene::GetMasterVolume() { return Volumes().mMaster; }
float Scene::GetVoiceVolume() { return Volumes().mVoice; }
float Scene::GetSfxVolume() { return Volumes().mSfx; }
float Scene::GetMusicVolume() { return Volumes().mMusic; }
float Scene::GetAmbientVolume() { return Volumes().mAmbient; }
void Scene::ResetSceneVolumes() { Volumes() = SceneVolumes(); }

void Scene::SetTimeScale(float timeScale)
{
    if (timeScale == mTimeScale)
        return;
    mTimeScale = timeScale;
    // The controllers playing in this scene refresh their timing (and their sounds' channels).
    for (PlaybackController* controller : PlaybackController::GetList().Walk())
        if (controller->mSceneId && GetObjectSlotTable2().Resolve(controller->mSceneId) == this)
            controller->mFlags |= PlaybackController::kPlaybackRealignSound;
}

void Scene::SetWalkBoxes(const Handle<WalkBoxes>& walkBoxes)
{
    // The lock moves to the new entry; the same entry again keeps its lock count.
    mhWalkBoxes = walkBoxes;
    HandleObjectInfo* entry = mhWalkBoxes.GetHandleObjectInfo();
    if (!entry)
        return;
    // Walk boxes of the cache that were neither loaded nor failed are needed now, not at the
    // first walk.
    if ((entry->mFlags & HandleObjectInfo::ePurgeable) &&
        !(entry->mFlags & (HandleObjectInfo::eLoadFailed | HandleObjectInfo::eLoaded)))
        entry->EnsureIsLoaded();
}

Handle<WalkBoxes> Scene::GetWalkBoxes() const { return mhWalkBoxes; }

void Scene::AgentInfo::AddDefaultKeys()
{
    PropertySet& props = mAgentSceneProps;
    props.SetKeyValue<Vector3>(SceneKeyNames::kStartPosition, Vector3(0.0f, 0.0f, 0.0f));
    props.SetKeyValue<Quaternion>(SceneKeyNames::kStartRotation, Quaternion(0.0f, 0.0f, 0.0f, 1.0f));
    props.SetKeyValue<bool>(SceneKeyNames::kStartVisibility, true);
    props.SetKeyValue<bool>(SceneKeyNames::kTransient, false);
    props.SetKeyValue<bool>(SceneKeyNames::kAttached, false);
    props.SetKeyValue<String>(SceneKeyNames::kAttachAgent, String());
    props.SetKeyValue<Symbol>(SceneKeyNames::kAttachNode, Symbol());
}
