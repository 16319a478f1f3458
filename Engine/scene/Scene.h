#pragma once
// A scene: a resource of type "scene", a named collection of agent records, the scene's display
// settings and the further scenes whose agents it references. A loaded scene does nothing until
// it is activated; the active scenes form one list in ascending render priority, and each is
// drawn every frame through its camera layers.
#include <cstdint>
#include <unordered_map>

#include "core/container/DCArray.h"
#include "core/container/LinkedList.h"
#include "core/container/Map.h"
#include "core/container/Ptr.h"
#include "core/container/Set.h"
#include "core/math/Color.h"
#include "core/math/Quaternion.h"
#include "core/math/Vector3.h"
#include "core/string/String.h"
#include "core/TypeName.h"
#include "propset/PropertySet.h"
#include "resources/cache/Handle.h"
#include "scene/WeakRef.h"

class Agent;
class Camera;
class HandleObjectInfo;
class LightGroup;
class LightInstance;
class MetaClassDescription;
class RenderObjectInterface;
class WalkBoxes;

class Scene : public ListNode<Scene> {
public:
    // One record per agent of the scene, owned by the scene's list.
    class AgentInfo : public ListNode<AgentInfo> {
    public:
        AgentInfo() = default;
        // A copy is an unlinked record of the same name, with no agent and empty handles.
        AgentInfo(const AgentInfo& other) : ListNode<AgentInfo>(), mAgentName(other.mAgentName) {}
        AgentInfo& operator=(const AgentInfo&) = delete;

        static void InitMetaClassDescription(MetaClassDescription& d);

        // The parents the referenced-scene chain adds to mAgentSceneProps: the scene properties
        // of the record of the same name in each scene down the chain. Pure parent changes.
        void AddReferencedParents();
        void RemoveReferencedParents();
        // Gives mAgentSceneProps the per-record scene keys with their defaults.
        void AddDefaultKeys();
        // Whether "Scene: Transient" is true in the scene properties (parents searched).
        bool IsTransient();
        // When the agent goes: keeps the runtime set in the cache (the agent's changed keys come
        // back on re-activation and go into save games) or hands it to the cache to unload.
        void ReleaseRuntimeProperties(Scene* scene);
        // Makes props the only parent of mAgentSceneProps; a set carrying property-set flag 2
        // gives its own parents instead.
        void SetParentProperties(const Handle<PropertySet>& props);

        // The members the walks over a scene's records read come first, beside the list links.
        Ptr<Agent> mpAgent;  // never written
        Handle<PropertySet> mhAgentRuntimeProps;
        Handle<Scene> mhReferencedScene;
        String mAgentName;
        PropertySet mAgentSceneProps;
    };

    // A named stack of weak camera references, most recent first.
    class CameraLayer : public ListNode<CameraLayer> {
    public:
        struct CameraRef {
            uint32_t mId = 0;
            Camera* mpCamera = nullptr;
        };

        CameraLayer(Scene* scene, const String& name, int id) : mpScene(scene), mName(name), mId(id) {}

        // The first live camera; dead references at the front are dropped on the way.
        Camera* GetCamera();
        void PushCamera(Camera* camera);
        void RemoveCamera(Camera* camera);
        void SetCamera(Camera* camera);
        void SetCameraAgent(const String& agentName);

        Scene* mpScene;
        String mName;
        int mId;
        DCArray<CameraRef> mCameras;
    };

    static constexpr int kMinRenderPriority = -10000;
    static constexpr int kMaxRenderPriority = 10000;
    // Bits of mFlags.
    static constexpr uint32_t kExcludeFromSaveGames = 0x1;
    static constexpr uint32_t kStopMotion = 0x2;

    Scene();
    // A copy keeps the stored members and starts with empty lists and map and a fresh slot id.
    Scene(const Scene& other);
    Scene& operator=(const Scene&) = delete;
    ~Scene();

    // Type "scene": eight members, operations 20, 11, 22, 24, 0, 2 and 17.
    static void InitMetaClassDescription(MetaClassDescription& d);

    const String& GetName() const { return mName; }
    void SetName(const String& name) { mName = name; }
    Handle<Scene> GetHandle() const;
    uint32_t& GetFlags() { return mFlags; }
    void SetHidden(bool hidden) { mbHidden = hidden; }
    int GetRenderPriority() const { return mRenderPriority; }
    uint32_t GetSlotId() const { return mSlotId; }

    // The active scenes, in ascending render priority.
    static LinkedList<Scene>& GetSceneList();
    static Scene* GetBottomScene();
    static String GetBottomSceneName();
    static Scene* FindActiveScene(const String& name);
    static bool IsActiveScene(const String& name);

    // Queues the scene to be opened by the next ProcessPendingScenes; the caller keeps the object.
    static void RequestOpen(Scene* scene);
    // Activates the scenes queued since the last frame.
    static void ProcessPendingScenes();
    // Deactivates every active scene and drops the scenes queued by pointer.
    static void RemoveAllScenes();
    // Drops the scene from the queue of scenes to open.
    static void ForgetPendingOpen(Scene* scene);
    // Joins the active list at its priority, pushes the base camera layer, locks the referenced
    // scenes. Leaving undoes it: layers and light groups deleted, references unlocked.
    void Activate();
    // A scene whose close is under way (a destroy callback of one of its agents asks to close it
    // again) is not closed a second time: the request is dropped and the first close ends whole.
    void Deactivate();
    // Whether the scene's close is under way: it is still in the active list until it ends.
    bool IsClosing() const { return mbActive && mbClosing; }

    // Records.
    AgentInfo* FindAgentInfo(const String& name);
    Ptr<Agent> GetSceneAgent();

    // ---- Agent records made, changed and read at run time ----
    // Bits of the capture and restore mask.
    static constexpr int kRecordPlacement = 0x1;
    static constexpr int kRecordVisibility = 0x2;
    static constexpr int kRecordReferencedLevel = static_cast<int>(0xF0000000u);
    static constexpr int kRecordAllParts = 0x0FFFFFFF;
    // A new record, or the existing one (its start keys and parents rewritten when transient).
    AgentInfo* CreateAgentInfo(const String& name, const Handle<PropertySet>& props, const Vector3& position,
                               const Quaternion& rotation, bool transient);
    AgentInfo* AddAgentInfo(const String& name, const Handle<PropertySet>& props);
    // The record's agent, made and set up at once; an existing agent of the record is answered
    // with a console line, and *created (when given) tells the two apart. A scene that is closing
    // (or closed) makes none.
    Ptr<Agent> AddAgent(const String& name, const Handle<PropertySet>& props, const Vector3& position,
                        const Quaternion& rotation, bool transient, bool* created = nullptr);
    void RenameAgent(const Ptr<Agent>& agent, const String& newName);
    void MoveAgentInfoBefore(const String& name, const String& beforeName);
    void GetAgentNames(Set<String>& names);
    Handle<PropertySet> GetAgentSceneProps(const String& name);
    Handle<PropertySet> GetAgentRuntimeProps(const String& name);
    void CaptureAgentInfo(const Ptr<Agent>& agent, int mask);
    void RestoreAgent(const Ptr<Agent>& agent, int mask);
    void RestoreAllAgents(int mask);

    // Referenced scenes.
    void AddReferencedScene(const Handle<Scene>& scene);
    void LockReferencedScenes();
    void UnlockReferencedScenes();
    // A scene that has closed, and every scene it reached, give back the locks their own
    // references hold, until a lock walk reaches them again: a referenced scene stays locked
    // only while an open scene reaches it, so the cache can release it (and scenes that
    // reference each other) once none does. Retaking restores what the references hold; lent
    // references are retaken before they are emptied.
    void LendReferenceLocks();
    void LendReachableReferenceLocks();
    void RetakeReferenceLocks();
    void RemoveAllReferencedParents();
    // Creates the agents of the referenced scenes' records while the scene is active or activating.
    void CreateReferencedAgents();

    // ---- Opening, adding and removing scenes by name ----
    struct AddSceneInfo {
        String mSceneName;
        String mCommand;
    };
    // A second open request before the next frame replaces the first.
    static void RequestOpen(const String& name, const String& command);
    // Ignored when an add of exactly that name (letter case counts) is queued.
    static void RequestAdd(const String& name, const String& command);
    static void RequestRemove(const String& name);
    // Empties the open, add and remove queues (the scene subsystem's reset).
    static void ClearPendingRequests();
    // The agent of one record, with its runtime property set and start placement.
    void CreateAgent(AgentInfo* info);
    // Destruction requested by scripts, carried out at the next frame; ignored once closing.
    void QueueAgentDestroy(const Ptr<Agent>& agent);
    void DestroyQueuedAgents();
    // The runtime set of a record's agent is named "<agent>:<scene>" Runtime Properties.
    String GetRuntimePropertiesName(const String& agentName) const;
    // The same name written into the caller's bytes; its length, or 0 (nothing written) when it
    // needs more than the capacity.
    size_t WriteRuntimePropertiesName(const String& agentName, char* out, size_t capacity) const;
    // Set while Activate runs, so that the referenced agents are made only for a scene coming
    // into play.
    bool mbActivating = false;

    // Drawing.
    void SetRenderPriority(int priority);
    // Prepares the scene's render objects once per frame; the prepared field records the first.
    void PrepareToRender();
    void Render(bool selective, int pass);
    void AddRenderObject(RenderObjectInterface* object);
    void RemoveRenderObject(RenderObjectInterface* object);

    // Lights.
    void AddLight(LightInstance* light);
    void RemoveLight(LightInstance* light);
    LightGroup* GetLightGroup(const String& name, bool create);
    LightGroup* CreateLightGroup(const String& name);
    void DeleteLightGroups();

    // Cameras.
    Camera* GetCamera();
    CameraLayer* PushCameraLayer(const String& name, int id);
    void RemoveCameraLayer(const String& name, int id);
    CameraLayer* GetBaseCameraLayer();
    CameraLayer* GetCurrentCameraLayer();
    void DeleteCameraLayers();
    void PushCamera(Camera* camera);
    void RemoveCamera(Camera* camera);
    void SetCamera(Camera* camera);
    void SetActiveCamera(const String& value);
    void CallCameraChangeCallbacks();

    // Scene keys: the scene agent's "module_scene.prop" keys set these (SceneInstData). The five
    // volumes are one set for the whole engine, 1.0 at start; a negative value leaves them.
    void SetAmbientColor(const Color& color);
    void SetGlowClearColor(const Color& color);
    void SetInputEnabled(bool enabled);
    void SetAfterEffectEnabled(bool enabled);
    void SetExcludeFromSaveGames(bool exclude);
    void SetStopMotion(bool stopMotion);
    void SetMasterVolume(float volume);
    void SetVoiceVolume(float volume);
    void SetSfxVolume(float volume);
    void SetMusicVolume(float volume);
    void SetAmbientVolume(float volume);
    // A new value marks this scene's playback controllers to realign their timing.
    void SetTimeScale(float timeScale);
    // Holds a lock on the walk boxes; an entry the cache has not loaded yet is loaded at once.
    void SetWalkBoxes(const Handle<WalkBoxes>& walkBoxes);
    Handle<WalkBoxes> GetWalkBoxes() const;
    static float GetMasterVolume();
    static float GetVoiceVolume();
    static float GetSfxVolume();
    static float GetMusicVolume();
    static float GetAmbientVolume();
    static void ResetSceneVolumes();

    uint32_t mSlotId = 0;
    DCArray<String> mCameraChangeCallbacks;
    float mTimeScale = 1.0f;
    bool mbActive = false;
    bool mbHidden = false;
    bool mbInputEnabled = true;
    bool mbPrepared = false;
    bool mbClosing = false;
    String mName;
    LinkedList<AgentInfo> mAgentList;
    // Counts the records moved within mAgentList (MoveAgentInfoBefore): the removal walk repeats
    // only when a record may have been carried behind it.
    uint32_t mRecordMoves = 0;
    // The records by lower-cased agent name; the later of two equal names wins. Hashed: a scene
    // of thousands of records is indexed as it loads, and an ordered map would compare names at
    // every level of its tree for each record.
    std::unordered_map<String, AgentInfo*, std::hash<String>, std::equal_to<String>,
                       StdAllocator<std::pair<const String, AgentInfo*>>>
        mAgentMap;
    DCArray<HandleLock<Scene>> mReferencedScenes;
    // Set when mReferencedScenes is emptied while records may still name scenes from it.
    bool mbReferencesDropped = false;
    // Whether the locks of mReferencedScenes are given back (LendReferenceLocks).
    bool mbReferenceLocksLent = false;
    uint32_t mFlags = 0;
    Color mAmbientColor = Color(0.0f, 0.0f, 0.0f, 1.0f);
    int mRenderPriority = 0;
    DCArray<WeakRef> mAgentsToDestroy;
    LinkedList<CameraLayer> mCameraLayers;
    LinkedList<LightInstance> mLights;
    LinkedList<LightGroup> mLightGroups;
    // The groups by name (the first made of a name): a scene may hold thousands of groups, and
    // every light's groups are looked up by name when they change.
    Map<String, LightGroup*> mLightGroupsByName;
    LinkedList<RenderObjectInterface> mRenderObjects;
    HandleLock<WalkBoxes> mhWalkBoxes;
    HandleObjectInfo* mpCacheEntry = nullptr;
    bool mbAfterEffectEnabled = false;
    Color mGlowClearColor = Color(0.0f, 0.0f, 0.0f, 1.0f);
    // The frame of the last preparation: a scene is prepared at most once a frame.
    int mPreparedFrame = -1;
};

QV_META_TYPE_NAME(Scene, "class Scene");
QV_META_TYPE_NAME(Scene::AgentInfo, "class Scene::AgentInfo");
