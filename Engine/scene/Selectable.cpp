#include "scene/Selectable.h"

#include <cstddef>

#include "core/string/Symbol.h"
#include "meta/ElementDescription.h"
#include "meta/MetaMembers.h"
#include "meta/MetaValueDescriptions.h"
#include "meta/function/Method1.h"
#include "propset/PropertySet.h"
#include "render/objects/Camera.h"
#include "scene/Agent.h"
#include "scene/AgentModules.h"
#include "scene/Node.h"
#include "scene/Scene.h"
#include "scene/SceneServices.h"

namespace {

const char* const kExtentsMin = "Extents Min";
const char* const kExtentsMax = "Extents Max";
const char* const kSelectionColor = "Selection Color";
const char* const kGameSelectable = "Game Selectable";
// The keys every selectable binds, in the order it binds them.
const char* const kBoundKeyNames[] = {kExtentsMin, kExtentsMax, kSelectionColor, kGameSelectable};

// Pick rays are this long; a box beyond it is never hit.
constexpr float kRayLength = 10000.0f;

MetaMemberDescription sMembers[4];

// A key callback that ignores a value of another type than the setter takes (a property file or
// a script may put any value under the key).
template <class T>
class SelectableKeyCallback final : public Method1<Selectable, T> {
public:
    using Method1<Selectable, T>::Method1;
    using FunctionBase::Call;

    void Call(void* pValue, MetaClassDescription* pType) override
    {
        if (pType != GetMetaClassDescription<T>())
            return;
        Method1<Selectable, T>::Call(pValue, pType);
    }
};

template <class T, class Setter>
void Bind(PropertySet& props, Selectable* selectable, const Symbol& key, Setter setter)
{
    static_assert(sizeof(SelectableKeyCallback<T>) <= FunctionBase::kFunctionObjectCellSize);
    // Without a pool cell the key stays unbound.
    if (FunctionBase* callback = new SelectableKeyCallback<T>(selectable, setter))
        props.AddKeyCallback(key, callback);
}

// The ray through the pixel in the agent node's frame, as a segment of kRayLength.
struct Ray {
    Vector3 origin;
    Vector3 dir;
};

Ray CameraRay(const Camera& camera, int32_t x, int32_t y)
{
    return Ray{camera.GetViewTransform().mTrans, camera.GetWorldDirFromScreenPos(x, y)};
}

bool HitBox(const Selectable& s, const Ray& ray, float* t)
{
    const Transform& place = s.mpAgent->mpNode->GetGlobalTransform();
    const Quaternion back = place.mRot.Conjugate();
    const Vector3 o = back * (ray.origin - place.mTrans);
    const Vector3 d = back * ray.dir;
    return s.mBoundingBox.IntersectSegment(o, o + d * kRayLength, t);
}

} // namespace

// offsetof on a class with non-trivial members is conditionally supported; every compiler the
// engine builds with gives the plain layout offset, which is what the description records.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void Selectable::InitMetaClassDescription(MetaClassDescription& d)
{
    MetaMemberDescription* m = sMembers;
    Meta::SetMember(m[0], d, "mbSelected", offsetof(Selectable, mbSelected), &GetMetaClassDescription<bool>);
    Meta::SetMember(m[1], d, "mbGameSelectable", offsetof(Selectable, mbGameSelectable),
                    &GetMetaClassDescription<bool>);
    Meta::SetMember(m[2], d, "mSelectionOrder", offsetof(Selectable, mSelectionOrder), &GetMetaClassDescription<int>);
    Meta::SetMember(m[3], d, "mBoundingBox", offsetof(Selectable, mBoundingBox), &GetMetaClassDescription<BoundingBox>);
    Meta::LinkMembers(d, m, 4);
}
#pragma GCC diagnostic pop

Selectable::Selectable() { GetList().AddTail(this); }

Selectable::~Selectable()
{
    // An unloaded set holds no callbacks; it is never loaded here, since it may be on its way
    // out with the cache.
    if (mpAgent && mpAgent->mhProps.IsLoaded())
        if (PropertySet* props = PropertySet::FromHandle(mpAgent->mhProps))
            props->RemoveAllCallbacks(this);
    GetList().Remove(this);
    mpAgent = nullptr;
}

void Selectable::SetAgent(const Ptr<Agent>& agent)
{
    mpAgent = agent;
    PropertySet* props = agent ? PropertySet::FromHandle(agent->mhProps) : nullptr;
    if (!props)
        return;
    static const ModuleKeySymbols<4> sKeys(kBoundKeyNames);
    Bind<Vector3>(*props, this, sKeys[0], &Selectable::SetExtentsMin);
    Bind<Vector3>(*props, this, sKeys[1], &Selectable::SetExtentsMax);
    Bind<Color>(*props, this, sKeys[2], &Selectable::SetSelectionColor);
    Bind<bool>(*props, this, sKeys[3], &Selectable::SetGameSelectable);
    props->CallCallbacksOfOwner(this);
}

LinkedList<Selectable>& Selectable::GetList()
{
    static LinkedList<Selectable> sList;
    return sList;
}

Selectable* Selectable::FindForAgent(const Agent* agent)
{
    auto walk = GetList().Walk();
    while (Selectable* s = walk.Next()) {
        if (s->mpAgent.Get() == agent)
            return s;
    }
    return nullptr;
}

Agent* Selectable::PickGameAgentAt(int32_t x, int32_t y)
{
    if (!GetSceneServices().IsGameWindowActive())
        return nullptr;
    Selectable* picked = PickAt(x, y, true);
    return picked ? picked->GetAgent().Get() : nullptr;
}

Selectable* Selectable::PickAt(int32_t x, int32_t y, bool gameOnly)
{
    Selectable* best = nullptr;
    float bestT = 10000000.0f;
    int bestPriority = -10000;
    // Selectables of one scene share its camera: the camera is looked up and its ray built once
    // for a run of selectables of the same scene (nothing can change them while picking).
    const Scene* cameraScene = nullptr;
    const Camera* camera = nullptr;
    const Camera* rayCamera = nullptr;
    Ray ray{};
    // The selectables are tested a few places behind the walk of the list: each one's agent is
    // asked for from memory as the walk reaches it, its node and scene a few places later, and
    // it is tested a few places after that, so the waits for the separate blocks of many
    // selectables overlap instead of following one another. Nothing picking calls changes the
    // list.
    constexpr int kRing = 16;       // a power of two
    constexpr int kNodeAhead = 6;   // places between asking for the agent and for its node
    constexpr int kTestAhead = 12;  // places between asking for the agent and the test
    Selectable* ring[kRing];
    int read = 0;
    Selectable* walk = GetList().GetHead();
    for (int tested = 0;; ++tested) {
        // Reads up to kTestAhead places ahead of the selectable tested next.
        for (; walk && read - tested <= kTestAhead; walk = LinkedList<Selectable>::Next(walk), ++read) {
            ring[read & (kRing - 1)] = walk;
            if (const Agent* agent = walk->mpAgent.Get())
                __builtin_prefetch(&agent->mpNode);
            if (read - kNodeAhead >= tested) {
                if (const Agent* agent = ring[(read - kNodeAhead) & (kRing - 1)]->mpAgent.Get()) {
                    if (const Node* node = agent->mpNode.Get())
                        __builtin_prefetch(&node->mGlobal);
                    __builtin_prefetch(agent->mpScene.Get());
                }
            }
        }
        if (tested == read)
            break;
        Selectable* s = ring[tested & (kRing - 1)];
        Agent* agent = s->mpAgent.Get();
        if (!agent || !agent->mpNode)
            continue;
        Scene* scene = agent->mpScene.Get();
        if (agent->mbHidden || !scene || scene->mbHidden)
            continue;
        if (scene != cameraScene) {
            camera = agent->GetSceneCamera();
            cameraScene = scene;
        }
        if (!camera || camera->GetAgent().Get() == agent)
            continue;
        if (gameOnly && !s->mbGameSelectable)
            continue;
        if (!scene->mbInputEnabled)
            continue;
        const int priority = scene->GetRenderPriority();
        if (priority < bestPriority)
            continue;
        if (camera != rayCamera) {
            ray = CameraRay(*camera, x, y);
            rayCamera = camera;
        }
        float t = 0.0f;
        if (!HitBox(*s, ray, &t))
            continue;
        if (priority > bestPriority || t < bestT) {
            best = s;
            bestT = t;
            bestPriority = priority;
        }
    }
    return best;
}

bool Selectable::HitTest(int32_t x, int32_t y) const
{
    Agent* agent = mpAgent.Get();
    if (!agent || !agent->mpNode)
        return false;
    const Camera* camera = agent->GetSceneCamera();
    if (!camera)
        return false;
    float t = 0.0f;
    return HitBox(*this, CameraRay(*camera, x, y), &t);
}
