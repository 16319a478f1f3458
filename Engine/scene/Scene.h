#pragma once
// A scene: a named collection of agent records, read from .scene files. The open scenes form one
// global list in the order they were opened; the main loop opens and closes the queued ones once
// a frame and renders the open ones.
#include <cstdint>
#include <map>

#include "core/container/LinkedList.h"
#include "core/string/String.h"
#include "core/TypeName.h"

class MetaClassDescription;

class Scene : public ListNode<Scene> {
public:
    // One record per agent of the scene.
    class AgentInfo {};

    Scene() = default;
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;
    // Leaves the open list and the queue.
    ~Scene();

    // Type tag "scene".
    static void InitMetaClassDescription(MetaClassDescription& d);

    // The open scenes, walked in list order.
    static LinkedList<Scene>& GetSceneList();
    // Queues the scene to be opened (added at the end of the list) by the next
    // ProcessPendingScenes; the caller keeps the object.
    static void RequestOpen(Scene* scene);
    // Opens the scenes queued since the last frame.
    static void ProcessPendingScenes();
    // Closes every open scene and drops the queued ones.
    static void RemoveAllScenes();

    // The per-frame preparation of the scene's render objects; a second call in the same frame
    // does nothing.
    void PrepareRenderObjects();
    // Draws the scene's render objects of that pass and selection, unless the scene is hidden.
    void Render(int pass, int selection);

    // Bits of mFlags.
    enum : uint8_t { eTransient = 0x1 };  // nothing of the scene goes into save games
    bool IsTransient() const { return (mFlags & eTransient) != 0; }

    bool mbHidden = false;
    uint8_t mFlags = 0;
    // The scene's agents by name.
    std::map<String, AgentInfo> mAgentTable;
    bool mbPostEffects = false;  // the scene is drawn through the post-effect chain
    int mPreparedFrame = -1;
};

QV_META_TYPE_NAME(Scene, "class Scene");
QV_META_TYPE_NAME(Scene::AgentInfo, "class Scene::AgentInfo");
