#pragma once
// RenderObject_Mesh: the render object of an agent that shows a mesh, attached to the agent's node
// under the empty name by the mesh module. It follows 18 keys of the agent's runtime set (the
// keys of "module_renderable.prop") and keeps per-object state over a shared mesh: one record of
// bound parameter interfaces per triangle set, one texture instance per diffuse-texture name of
// the mesh (texture swaps, hiding, lighting group, texture transform and animation), and an
// optional per-vertex alpha buffer.
//
// The object never owns its mesh. A few keys and operations change the mesh itself, and so every
// agent that shows it: the vertex-shader key, and the blend switch made when the alpha buffers
// are created.
#include <cstdint>

#include "core/TypeName.h"
#include "core/container/DCArray.h"
#include "core/container/LinkedList.h"
#include "core/container/Map.h"
#include "core/container/Ptr.h"
#include "core/math/Vector3.h"
#include "core/string/String.h"
#include "render/effects/K5EffectParameterInterface.h"
#include "render/objects/CameraFacingTypes.h"
#include "render/objects/D3DMesh.h"
#include "render/objects/RenderObjectInterface.h"
#include "render/objects/ZTestFunction.h"
#include "resources/cache/Handle.h"

class Agent;
class AnimationValueInterfaceBase;
class K5Texture;
class K5VertexBuffer;
class MetaClassDescription;
class MoviePlayer;
class PlaybackController;
class PropertySet;
class Scene;
class SkeletonInstance;
struct EffectParameterBlock;

class RenderObject_Mesh : public RenderObjectInterface, public ListNode<RenderObject_Mesh, 0> {
public:
    // The parameter interfaces bound for one triangle set by kind (mInterfaces, counted) and the
    // serial each had when it was last bound (mSerials). Copies share the interfaces.
    struct TriangleSetInstance : public K5EffectInterfaceTable {
        // Makes the kind's interface when the slot is empty, gathers the block's values that the
        // used mask asks for and keeps the interface's serial for the kind.
        void BindInterface(int kind, const EffectParameterBlock& block, uint64_t usedMask);
        // The same, gathering for every parameter id.
        void BindInterfaceAll(int kind, const EffectParameterBlock& block);
        // The other instance's interface of the kind becomes this one's (counted), with its serial.
        void ShareInterface(int kind, const TriangleSetInstance& from);
    };

    // The mixers that animate one texture instance: the five transform values, the texture name
    // and the visibility. Made on the first animated value offered to the instance.
    struct TextureAnimation;

    // The per-object state of one diffuse texture of the mesh. Every triangle set whose diffuse
    // texture index names this instance is drawn with its texture, lighting group and transform.
    class TextureInstance {
    public:
        TextureInstance() = default;
        // Copies take the texture (one more reference), the movie pointer, the lighting group and
        // every value, but not the animation block: each instance owns its own, made again on
        // the first animation of the copy.
        TextureInstance(const TextureInstance& other);
        TextureInstance& operator=(const TextureInstance& other);
        virtual ~TextureInstance();

        // Frees the animation block, if any.
        void FreeAnimation();

        // Members mLightingGroup, bHide, bDebugLighting, mShaderScale, mXlateU, mXlateV, mScaleU,
        // mScaleV, mRotate, in that order.
        static void InitMetaClassDescription(MetaClassDescription& d);

        Handle<K5Texture> mhTexture;
        // The movie that plays into the texture; null while no movie plays.
        MoviePlayer* mpMoviePlayer = nullptr;
        String mLightingGroup = String("default");
        bool bHide = false;
        bool bDebugLighting = false;
        Vector3 mShaderScale = Vector3(1.0f, 1.0f, 1.0f);
        float mXlateU = 0.0f;
        float mXlateV = 0.0f;
        float mScaleU = 1.0f;
        float mScaleV = 1.0f;
        float mRotate = 0.0f;
        // Owned; from the engine heap.
        TextureAnimation* mpAnimation = nullptr;
    };

    // The module: "module_renderable.prop" and its 18 keys, in the file's order.
    static constexpr int kModuleKeyCount = 18;
    static const char* GetModuleKeyName(int index);
    static void AddModuleKeys(PropertySet& set);
    // Authoring: writes "module_renderable.prop" with the module keys.
    static void CreateModuleProps();

    // Its step of the agent module chain (scene/AgentModules.h): an agent whose runtime set
    // inherits the module gets a mesh object for its scene under the empty name, bound to its
    // keys, unless its node holds one already.
    static void SetupAgent(const Ptr<Agent>& agent, const Handle<PropertySet>& moduleProps);

    // Every live mesh object, in the order they were made.
    static LinkedList<RenderObject_Mesh>& GetList();

    // Fills the screen rectangle of the agent's box ("Extents Min" and "Extents Max" of its set,
    // in its own space) with the dim-selection texture, for an agent whose after effect is
    // selectable. False, drawing nothing, without either key, a camera or a selectable after
    // effect, when a corner lies at or behind the camera, or when the rectangle is empty.
    static bool DrawDimSelectionDirect(Agent* agent);
    // The same for the object's own agent.
    bool DrawDimSelection() override;

    // "Baseclass_RenderObjectInterface", then mbDraw, mbCameraFacing, mCamFacingType, mbZTest,
    // mbZWrite, mZFunc, mbColorWrite, mbCulling, mbShowNormals, mbShowTangents, mbShowBounds,
    // mObjectScale, mAxisScale, mhD3DMesh, mSharedSkeletonAgentName, mbShareSkeleton,
    // mRenderMeshID, mTextureInstances, mbPreparedToDraw. Objects are made only by the module.
    static void InitMetaClassDescription(MetaClassDescription& d);

    // Joins the scene's render list (none without a scene) and the list of mesh objects.
    explicit RenderObject_Mesh(const Ptr<Scene>& scene);
    // Drops the mesh and everything built for it, and the key callbacks.
    ~RenderObject_Mesh() override;

    // Builds the texture instances for the current mesh (and loads its textures) when they are
    // not built yet, then applies the keys again so that they reach the new instances.
    void PrepareToDraw() override;
    // Whether the instances are built for the mesh as it is now: a reloaded mesh takes a new
    // render-mesh id and makes the object prepare again.
    bool IsPreparedToDraw();
    // Draws nothing: the mesh is drawn triangle set by triangle set from Render.
    void Draw(int) override {}
    // The object's share of a scene pass: on the new rendering system each set with an effect
    // variant is queued (SubmitTriangleSet); every other set, and a set whose texture shows a
    // movie, is drawn at once with its vertex and pixel shaders. Whole static meshes outside the
    // camera are skipped before anything is prepared.
    void Render(int pass) override;
    // Queues one draw item for the set with the interfaces its effect uses bound from the
    // block; false when the set is not drawn in the pass, hidden, culled or has no effect.
    bool SubmitTriangleSet(int pass, EffectParameterBlock& block, D3DMesh::TriangleSet& set,
                           TriangleSetInstance& instance);

    Handle<D3DMesh> GetMeshHandle() const { return mhD3DMesh; }
    // mObjectScale times each component of mAxisScale.
    Vector3 GetObjectScale() const;
    // Prepares the object, then answers instance i; null outside the instances.
    TextureInstance* GetTextureInstance(int index);
    int GetTextureInstanceCount() const { return mTextureInstances.mSize; }
    // The alpha buffer bound on the per-object stream; null while none was made.
    K5VertexBuffer* GetCurrentAlphaBuffer() const { return mpAlphaBuffers[mAlphaBufferIndex]; }

    // ---- Key setters ----
    // "D3D Mesh": the same handle keeps everything; another drops the instances and the alpha
    // buffers and makes one triangle-set record per set of the new mesh.
    void SetMesh(const Handle<D3DMesh>& mesh);
    void SetCameraFacing(bool facing) { mbCameraFacing = facing; }
    void SetCamFacingType(const CameraFacingTypes& type) { mCamFacingType = type.mCameraFacingType; }
    void SetObjectScale(float scale) { mObjectScale = scale; }
    void SetAxisScale(const Vector3& scale) { mAxisScale = scale; }
    void SetRenderLayerKey(int layer) { SetRenderLayer(layer); }
    void SetZTest(bool on) { mbZTest = on; }
    void SetZWrite(bool on) { mbZWrite = on; }
    // A non-empty name gives every triangle set of the shared mesh that vertex shader.
    void SetVertexShaderName(const String& name);
    // "Render Pixel Shader" has no effect.
    void SetPixelShaderName(const String&) {}
    // Texture name (any case) to replacement texture; an empty replacement hides the instance.
    void ApplyTextureOverrides(const Map<String, String>& overrides);
    // Texture name (exact) to lighting group; instances without an entry take "default".
    void ApplyLightingGroups(const Map<String, String>& groups);
    // "Render Constant Alpha": a finite value of 0 or more, other than the last one applied,
    // fills the other alpha buffer with it and makes that one current.
    void SetConstantAlpha(float alpha);
    void SetColorWrite(bool on) { mbColorWrite = on; }
    void SetForceAsAlpha(bool on) { mbForceAsAlpha = on; }
    void SetZFunc(const ZTestFunction& function) { mZFunc = function.mZTestType; }
    // An empty name shares no skeleton.
    void SetSharedSkeletonAgent(const String& name);
    void SetCulling(bool on) { mbCulling = on; }

    // ---- Alpha buffers ----
    // Two buffers of one float 1.0 per vertex of the mesh, the first current; every triangle
    // set of the shared mesh is switched to an alpha-blended mode. Nothing without a mesh.
    void CreateAlphaBuffers();
    // The mean of the current buffer, or the mesh's own average vertex alpha without one; 1
    // without a mesh.
    float GetAverageAlpha();
    // Raises (or lowers, for a negative amount) the alpha of the vertices within the radius of
    // the centre (mesh space) by (1 - d / radius)^2 * amount, clamped to 0..1; into the mesh's own
    // vertex alpha while the object has no buffer.
    void AdjustAlpha(const Vector3& centre, float radius, float amount);

    // ---- Texture animation ----
    // Adds the controller's value, with contribution 1, to the mixer its kind names (17-23) on the
    // instance of the diffuse texture the value is named after; false for an unnamed value, an
    // unknown texture or a mesh that does not load. Values of other kinds are accepted and
    // ignored.
    bool AddAnimatedValue(PlaybackController* controller, AnimationValueInterfaceBase* value);
    // Mixes every animated instance's values into its fields, texture and visibility.
    void UpdateAnimatedValues();
    // Removes the controller's values from every mixer.
    void RemoveAnimatedValues(PlaybackController* controller);

    // ---- Fields, in declaration order ----
    DCArray<TriangleSetInstance> mTriangleSetInstances;
    TriangleSetInstance mObjectInstance;
    bool mbDraw = true;
    bool mbCameraFacing = false;
    int32_t mCamFacingType = 0;
    bool mbZTest = true;
    bool mbZWrite = true;
    int32_t mZFunc = 3;
    bool mbColorWrite = true;
    bool mbShowNormals = false;
    bool mbShowTangents = false;
    bool mbShowBounds = false;
    bool mbCulling = true;
    bool mbForceAsAlpha = false;
    float mObjectScale = 1.0f;
    Vector3 mAxisScale = Vector3(1.0f, 1.0f, 1.0f);
    Handle<D3DMesh> mhD3DMesh;
    String mSharedSkeletonAgentName;
    bool mbShareSkeleton = false;
    int32_t mRenderMeshID = -1;
    DCArray<TextureInstance> mTextureInstances;
    K5VertexBuffer* mpAlphaBuffers[2] = {nullptr, nullptr};
    int32_t mAlphaBufferIndex = 0;
    float mConstantAlpha = -1.0f;
    bool mbPreparedToDraw = false;

private:
    // What the plain road keeps for one Render call.
    struct PlainDrawState {
        bool mbStatesSet = false;
        bool mbSkeletonFound = false;
        SkeletonInstance* mpSkeleton = nullptr;
        bool mbComputeOutline = false;
        bool mbRenderOutline = false;
    };
    // Draws one set at once on the plain road (vertex and pixel shaders, no queue).
    void DrawSetPlain(int pass, D3DMesh& mesh, D3DMesh::TriangleSet& set, TextureInstance* texture,
                      bool moviePlaying, PlainDrawState& state);
    // After the last set of pass 0: silhouette edges and outline segments of the plain road's
    // sets that asked for them, drawn as line ribbons.
    void FinishPlainOutlines(D3DMesh& mesh, const PlainDrawState& state);
    // The skeleton instance that poses the mesh: the shared agent's or the own agent's; none
    // without one.
    SkeletonInstance* FindSkeleton() const;
    // True when the object's scales and the texture's shader scale turn the mesh inside out.
    bool IsMirrored(const TextureInstance* texture) const;

    // The mesh when it is in memory or loads; null otherwise.
    D3DMesh* LoadMesh() const;
    void FreeAlphaBuffers();
    // Binds the 18 key callbacks on the set, in the module's order.
    void BindKeys(PropertySet& props) override;
};

QV_META_TYPE_NAME(RenderObject_Mesh, "class RenderObject_Mesh");
QV_META_TYPE_NAME(RenderObject_Mesh::TriangleSetInstance, "struct RenderObject_Mesh::TriangleSetInstance");
QV_META_TYPE_NAME(RenderObject_Mesh::TextureInstance, "class RenderObject_Mesh::TextureInstance");
