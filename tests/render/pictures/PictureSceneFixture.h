#pragma once
// Whole scenes drawn by the engine on the software rasteriser, for tests that look at the
// picture: the engine's device on a hidden window, the engine's effect set, a scene whose camera
// stands at the origin looking along +z, lights made through the light module, and mesh agents
// over meshes and textures written by the engine's writers. A frame is drawn as the game draws
// it: the classic passes, or the passes through the post-effect chain on shader path 3.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/GameEngine.h"
#include "core/math/Quaternion.h"
#include "platform/d3d/D3DDevice.h"
#include "platform/window/OsWindow.h"
#include "propset/RuntimeProperties.h"
#include "render/device/K5IndexBuffer.h"
#include "render/device/K5Texture.h"
#include "render/device/RenderDevice.h"
#include "render/device/RenderSettings.h"
#include "render/device/TextureFileWriter.h"
#include "render/effects/PostEffects.h"
#include "render/objects/Camera.h"
#include "render/objects/D3DMesh.h"
#include "render/objects/LightInstance.h"
#include "render/objects/MeshTestMeshes.h"
#include "render/objects/RenderObject_Mesh.h"
#include "resources/cache/ObjCacheMgr.h"
#include "scene/AgentModuleProps.h"
#include "scene/Node.h"
#include "scene/SceneServices.h"
#include "scene/SceneSubsystem.h"
#include "support/EffectBinaries.h"
#include "support/MeshFileWriter.h"
#include "support/PickingScene.h"
#include "support/PngPictures.h"
#include "support/RasterFixture.h"

namespace test {

// B, G, R channels of a back-buffer word.
inline int Channel(uint32_t word, int c) { return (int)((word >> (8 * c)) & 0xFF); }
inline int Brightness(uint32_t word) { return Channel(word, 0) + Channel(word, 1) + Channel(word, 2); }

// A texture of width x height opaque texels given as B, G, R, A words, rows from the top.
inline bool WritePictureTexture(const TempFileSystem& files, const char* name, uint32_t width, uint32_t height,
                                const std::vector<uint32_t>& texels)
{
    K5Texture texture;
    if (!texture.CreateWithFormat(width, height, os::d3d::D3DFMT_A8R8G8B8))
        return false;
    int32_t pitch = 0;
    auto* bits = static_cast<uint8_t*>(texture.LockRect(&pitch, 0));
    if (!bits)
        return false;
    for (uint32_t y = 0; y < height; ++y)
        std::memcpy(bits + (size_t)y * pitch, &texels[(size_t)y * width], (size_t)width * 4);
    texture.UnlockRect(0);
    texture.mName = name;
    return WriteTextureFile(texture, files.EnginePath(name));
}

// The checker the cubes wear: kCheckerCells x kCheckerCells cells of kCheckerTexels texels,
// light where the cell's row and column are both even or both odd.
constexpr uint32_t kCheckerCells = 4;
constexpr uint32_t kCheckerTexels = 8;
constexpr uint32_t kCheckerLight = 0xFFF0F0F0u;
constexpr uint32_t kCheckerDark = 0xFF303080u;
inline bool CheckerLightAt(double u, double v)
{
    const int cu = (int)std::floor(u * kCheckerCells), cv = (int)std::floor(v * kCheckerCells);
    return ((cu + cv) & 1) == 0;
}
inline std::vector<uint32_t> CheckerTexels()
{
    const uint32_t size = kCheckerCells * kCheckerTexels;
    std::vector<uint32_t> texels((size_t)size * size);
    for (uint32_t y = 0; y < size; ++y)
        for (uint32_t x = 0; x < size; ++x)
            texels[(size_t)y * size + x] = (((x / kCheckerTexels) + (y / kCheckerTexels)) & 1) ? kCheckerDark : kCheckerLight;
    return texels;
}

// One face of a box mesh: its outward normal, the corner at u = v = 0 and the directions along
// u and v (each the length of the face's side).
struct BoxFace {
    Vector3 normal, origin, alongU, alongV;
};

// The six faces of the box from -h to h, in the order +x, -x, +y, -y, +z, -z; u and v run so
// that each face winds the same way seen from outside.
inline std::vector<BoxFace> BoxFaces(const Vector3& h)
{
    return {
        {Vector3(1, 0, 0), Vector3(h.x, h.y, -h.z), Vector3(0, 0, 2 * h.z), Vector3(0, -2 * h.y, 0)},
        {Vector3(-1, 0, 0), Vector3(-h.x, h.y, h.z), Vector3(0, 0, -2 * h.z), Vector3(0, -2 * h.y, 0)},
        {Vector3(0, 1, 0), Vector3(-h.x, h.y, h.z), Vector3(2 * h.x, 0, 0), Vector3(0, 0, -2 * h.z)},
        {Vector3(0, -1, 0), Vector3(-h.x, -h.y, -h.z), Vector3(2 * h.x, 0, 0), Vector3(0, 0, 2 * h.z)},
        {Vector3(0, 0, 1), Vector3(h.x, h.y, h.z), Vector3(-2 * h.x, 0, 0), Vector3(0, -2 * h.y, 0)},
        {Vector3(0, 0, -1), Vector3(-h.x, h.y, -h.z), Vector3(2 * h.x, 0, 0), Vector3(0, -2 * h.y, 0)},
    };
}

// What a mesh of flat faces is drawn with: per triangle set, the faces it holds and its maps.
struct PictureSet {
    std::vector<int> faces;
    const char* diffuse = nullptr;
    const char* lightMap = nullptr;
    const char* bumpMap = nullptr;
    const char* toonRamp = nullptr;  // a toon set whose shades come from this ramp
    bool outline = false;            // a toon set with its outline
    float glow = 0.0f;
    // The highlight: its colour, its strength (reflectivity) and eccentricity.
    Color specular = Color(0.0f, 0.0f, 0.0f, 1.0f);
    float reflectivity = 0.0f, eccentricity = 0.0f;
};

// A mesh of the given faces (four vertices each, flat normals, u and v from 0 to 1 over each
// face for both coordinate sets, tangents along u), written by the engine's mesh writer.
inline void WriteFacesMesh(const TempFileSystem& files, const char* name, const std::vector<BoxFace>& faces,
                           const std::vector<PictureSet>& sets)
{
    auto mesh = std::make_unique<D3DMesh>();
    mesh->mName = name;
    std::vector<float> positions, normals, uvs, tangents;
    std::vector<uint16_t> indices;
    for (const PictureSet& set : sets)
        for (int f : set.faces) {
            const BoxFace& face = faces[(size_t)f];
            const uint16_t base = (uint16_t)(positions.size() / 3);
            for (int k = 0; k < 4; ++k) {
                const float u = (k & 1) ? 1.0f : 0.0f, v = (k & 2) ? 1.0f : 0.0f;
                const Vector3 p = face.origin + face.alongU * u + face.alongV * v;
                positions.insert(positions.end(), {p.x, p.y, p.z});
                normals.insert(normals.end(), {face.normal.x, face.normal.y, face.normal.z});
                const Vector3 t = face.alongU.Normalized();
                tangents.insert(tangents.end(), {t.x, t.y, t.z});
                uvs.insert(uvs.end(), {u, v});
            }
            indices.insert(indices.end(), {base, (uint16_t)(base + 1), (uint16_t)(base + 2), (uint16_t)(base + 1),
                                           (uint16_t)(base + 3), (uint16_t)(base + 2)});
        }
    const int32_t count = (int32_t)(positions.size() / 3);
    mesh->mpPositions = MakeBuffer(count, 12, positions.data());
    mesh->mpNormals = MakeBuffer(count, 12, normals.data());
    mesh->mpTangents = MakeBuffer(count, 12, tangents.data());
    mesh->mpTexCoords0 = MakeBuffer(count, 8, uvs.data());
    mesh->mpTexCoords1 = MakeBuffer(count, 8, uvs.data());
    // Toon outlines pull the shaded surface in along the smooth normals: from the centre out.
    bool toon = false;
    for (const PictureSet& set : sets)
        toon |= set.toonRamp != nullptr;
    if (toon) {
        std::vector<float> smooth;
        for (size_t i = 0; i < positions.size(); i += 3) {
            const Vector3 n = Vector3(positions[i], positions[i + 1], positions[i + 2]).Normalized();
            smooth.insert(smooth.end(), {n.x, n.y, n.z});
        }
        mesh->mbMeshHasSmoothNormalsSupport = true;
        mesh->mpSmoothNormals = MakeBuffer(count, 12, smooth.data());
    }
    mesh->mpIndexBuffer = new K5IndexBuffer;
    mesh->mpIndexBuffer->Create((int32_t)indices.size(), os::d3d::D3DFMT_INDEX16);
    mesh->mpIndexBuffer->Lock();
    for (size_t i = 0; i < indices.size(); ++i)
        mesh->mpIndexBuffer->SetIndex((int32_t)i, indices[i]);
    mesh->mpIndexBuffer->Unlock();
    int32_t start = 0;
    for (const PictureSet& s : sets) {
        D3DMesh::TriangleSet* set = mesh->mTriangleSets.AddDefaultElement();
        set->mStartIndex = start;
        set->mNumPrimitives = 2 * (int32_t)s.faces.size();
        set->mMinVertIndex = 0;
        set->mMaxVertIndex = count - 1;
        start += 6 * (int32_t)s.faces.size();
        set->mAlphaMode = RenderDevice::kBlendNormal;
        if (s.diffuse)
            set->mhDiffuseMap = Handle<K5Texture>(String(s.diffuse));
        if (s.lightMap)
            set->mhLightMap = Handle<K5Texture>(String(s.lightMap));
        if (s.bumpMap)
            set->mhBumpMap = Handle<K5Texture>(String(s.bumpMap));
        if (s.toonRamp) {
            set->mbToonRendering = true;
            set->mhToonLightQuantized = Handle<K5Texture>(String(s.toonRamp));
            set->mToonNumShades = D3DMesh::TriangleSet::kNumToonShadesUseTexture;
            set->mToonOutlineSize = s.outline ? 20.0f : 0.0f;
        }
        set->mGlowIntensity = s.glow;
        set->mSpecularColor = s.specular;
        set->mfReflectivity = s.reflectivity;
        set->mfEccentricity = s.eccentricity;
    }
    files.WriteFile(name, WriteMeshFile(*mesh));
}

class PictureSceneFixture : public EffectDeviceTest {
protected:
    // The colour the frame is cleared to (B, G, R from the low byte).
    uint32_t mClear = 0x00203040u;

    // The device with a width x height back buffer on a window of that size, the rasteriser
    // drawing into it, and the open scene. `effects`: the effect-based renderer on shader path 3
    // (the engine's effect set with every mesh variant), else the classic shaders.
    void MakeScene(uint32_t width, uint32_t height, bool effects)
    {
        mWidth = width;
        mHeight = height;
        os::DestroyWindow(mWindow);
        mWindow = os::CreateWindow("pictures", os::WindowRect{0, 0, (int32_t)width, (int32_t)height}, 0, 0,
                                   [](os::HWND, uint32_t, uint64_t, int64_t) { return (int64_t)0; });
        sCommandLine = !effects;
        WriteEngineEffectSet();
        RenderSettings::Get().mWindowSize = Vector2((float)width, (float)height);
        ASSERT_TRUE(RenderDevice::CreateDevice(mWindow));
        RenderDevice::SetNewRenderingSystem(effects);
        mRaster.Install();
        static uint32_t sWidth, sHeight;
        sWidth = width;
        sHeight = height;
        SceneServices& services = GetSceneServices();
        services.mpGameWindowExists = [] { return true; };
        services.mpGetClientRect = [](Rect* out) {
            *out = Rect(0, (int)sWidth, 0, (int)sHeight);
            return true;
        };
        for (int i = 0; i < kAgentModuleCount; ++i)
            GetOrCreateRuntimePropertySet(GetAgentModulePropsName(i));
        RegisterAgentModuleProps();
        LightInstance::AddModuleKeys(*PropertySet::FromHandle(GetAgentModuleProps(kModuleWriterLight)));
        mpScene = std::make_unique<PickingScene>("Pictures");
        mpScene->Get().Activate();
        Camera::UpdateAllProjections();
        mbMade = true;
    }

    void TearDown() override
    {
        if (mbMade) {
            mObjects.clear();
            mAgents.clear();
            mpScene->Get().Deactivate();
            mpScene.reset();
            SceneSubsystem::Reset();
            ReleaseAgentModuleProps();
            PropertySet::ProcessPendingChanges();
            GetSceneServices().mpGameWindowExists = nullptr;
            GetSceneServices().mpGetClientRect = nullptr;
            mpCache->UnloadAll();
        }
        RenderDevice::SetNewRenderingSystem(true);
        EffectDeviceTest::TearDown();
    }

    Camera* GetCamera() const { return mpScene->GetCamera(); }

    // An agent of the scene at `position`, turned by `turn`.
    Agent* AddAgent(const char* name, const Vector3& position, const Quaternion& turn = Quaternion::Identity)
    {
        mAgents.push_back(std::make_unique<ScopedAgent>(name, &mpScene->Get()));
        Agent* agent = mAgents.back()->Get();
        agent->mpNode->SetLocalPosition(position);
        agent->mpNode->SetLocalQuaternion(turn);
        return agent;
    }

    // An agent drawing the mesh file.
    RenderObject_Mesh* AddMesh(const char* name, const char* mesh, const Vector3& position,
                               const Quaternion& turn = Quaternion::Identity)
    {
        AddAgent(name, position, turn);
        mObjects.push_back(std::make_unique<RenderObject_Mesh>(Ptr<Scene>(&mpScene->Get())));
        RenderObject_Mesh* object = mObjects.back().get();
        object->mpAgent = mAgents.back()->GetPtr();
        object->SetMesh(Handle<D3DMesh>(String(mesh)));
        return object;
    }

    // A point light agent through the light module: its runtime set inherits the module set and
    // holds the keys given here.
    LightInstance* AddLight(const char* name, const Vector3& position, const Color& colour, float intensity,
                            float range)
    {
        Agent* agent = AddAgent(name, position);
        Handle<PropertySet>& module = GetAgentModuleProps(kModuleWriterLight);
        agent->mhProps = GetOrCreateRuntimePropertySet(String(name) + "_runtime.prop");
        PropertySet* props = PropertySet::FromHandle(agent->mhProps);
        props->AddParent(module, false);
        props->SetKeyValue<Color>(Symbol("Light Color"), colour);
        props->SetKeyValue<float>(Symbol("Light Intensity"), intensity);
        props->SetKeyValue<float>(Symbol("Light Max Distance"), range);
        LightInstance::SetupAgent(mAgents.back()->GetPtr(), module);
        PropertySet::ProcessPendingChanges();
        return agent->mpNode->GetObjData<LightInstance>(Symbol(), false);
    }

    // One frame as the game draws it, without its present: the screen cleared to mClear, then
    // the scenes' passes (through the post-effect chain on shader path 3).
    void DrawFrame()
    {
        ++sFrame;
        RenderSettings::Get().mClearColor = Color(((mClear >> 16) & 0xFF) / 255.0f, ((mClear >> 8) & 0xFF) / 255.0f,
                                                   (mClear & 0xFF) / 255.0f, 0.0f);
        RenderDevice::ClearScreen();
        GameEngine::RenderScenes();
    }

    // The back buffer's words (B, G, R, A from the low byte), rows from the top.
    std::vector<uint32_t> Frame() const
    {
        std::vector<uint32_t> words((size_t)mWidth * mHeight);
        os::d3d::IDirect3DSurface9* back = RenderDevice::GetBackBufferSurface();
        if (!back)
            return words;
        for (uint32_t y = 0; y < mHeight; ++y)
            std::memcpy(&words[(size_t)y * mWidth], back->Bits() + (uint64_t)y * back->Pitch(), (size_t)mWidth * 4);
        back->Release();
        return words;
    }

    // Writes the frame as a PNG into the test's output folder, for people to look at.
    static void SavePicture(const std::vector<uint32_t>& frame, uint32_t width, uint32_t height, const std::string& name)
    {
        std::vector<uint8_t> bgra(frame.size() * 4);
        std::memcpy(bgra.data(), frame.data(), bgra.size());
        for (size_t i = 3; i < bgra.size(); i += 4)
            bgra[i] = 0xFF;
        WritePng(TestOutputPath(name + ".png"), width, height, bgra);
    }
    void SavePicture(const std::vector<uint32_t>& frame, const std::string& name) const
    {
        SavePicture(frame, mWidth, mHeight, name);
    }

    // The shared scene: a point light up and to the left, a crate (checker faces of the classic
    // "Simple" shader or the effects' plain variant on its sides, a light map on its top and
    // bottom) turned to show its front, its left side and
    // its top, and two toon boxes on the right, one without outline and one with. The crate's
    // sides may glow; "crate_bumpy.d3dmesh" is the crate with a normal map on its sides.
    static constexpr float kCrateHalf = 1.0f;
    static inline const uint32_t kRampShades[4] = {0xFF202040u, 0xFF404080u, 0xFF6070C0u, 0xFF90A0FFu};
    void BuildCrateScene(float sideGlow = 0.0f)
    {
        ASSERT_TRUE(WritePictureTexture(mFiles, "checker.d3dtx", kCheckerCells * kCheckerTexels,
                                        kCheckerCells * kCheckerTexels, CheckerTexels()));
        ASSERT_TRUE(WritePictureTexture(mFiles, "lightmap.d3dtx", 4, 4, std::vector<uint32_t>(16, 0xFFC0A080u)));
        ASSERT_TRUE(WritePictureTexture(mFiles, "white.d3dtx", 4, 4, std::vector<uint32_t>(16, 0xFFFFFFFFu)));
        ASSERT_TRUE(WritePictureTexture(mFiles, "ramp.d3dtx", 4, 1, std::vector<uint32_t>(kRampShades, kRampShades + 4)));
        // Bumps across u: the normal leans left and right in stripes.
        std::vector<uint32_t> bumps(16 * 16);
        for (uint32_t y = 0; y < 16; ++y)
            for (uint32_t x = 0; x < 16; ++x)
                bumps[y * 16 + x] = (x / 4) % 2 ? 0xFF80B0E0u : 0xFF8050E0u;
        ASSERT_TRUE(WritePictureTexture(mFiles, "bumps.d3dtx", 16, 16, bumps));

        const std::vector<BoxFace> faces = BoxFaces(Vector3(kCrateHalf, kCrateHalf, kCrateHalf));
        PictureSet sides;
        sides.faces = {0, 1, 4, 5};
        sides.diffuse = "checker.d3dtx";
        sides.glow = sideGlow;
        PictureSet lids;
        lids.faces = {2, 3};
        lids.diffuse = "checker.d3dtx";
        lids.lightMap = "lightmap.d3dtx";
        WriteFacesMesh(mFiles, "crate.d3dmesh", faces, {sides, lids});
        sides.bumpMap = "bumps.d3dtx";
        WriteFacesMesh(mFiles, "crate_bumpy.d3dmesh", faces, {sides, lids});
        const std::vector<BoxFace> small = BoxFaces(Vector3(0.6f, 0.6f, 0.6f));
        PictureSet flat;
        flat.faces = {0, 1, 2, 3, 4, 5};
        flat.diffuse = "white.d3dtx";
        flat.toonRamp = "ramp.d3dtx";
        WriteFacesMesh(mFiles, "toon_flat.d3dmesh", small, {flat});
        flat.outline = true;
        WriteFacesMesh(mFiles, "toon_ring.d3dmesh", small, {flat});

        mpScene->Get().mAmbientColor = Color(0.3f, 0.3f, 0.3f, 1.0f);
        mpLight = AddLight("KeyLamp", Vector3(-5.0f, 3.0f, 4.0f), Color(1.0f, 1.0f, 1.0f, 1.0f), 1.5f, 30.0f);
        const Quaternion yaw = Quaternion::FromAxisHalfAngle(Vector3(0, 1, 0), 0.30f);
        const Quaternion pitch = Quaternion::FromAxisHalfAngle(Vector3(1, 0, 0), -0.22f);
        mpCrate = AddMesh("Crate", "crate.d3dmesh", Vector3(-1.3f, -0.2f, 8.0f), pitch * yaw);
        const Quaternion turn = Quaternion::FromAxisHalfAngle(Vector3(1.0f, 1.0f, 0.0f).Normalized(), 0.35f);
        mpToonFlat = AddMesh("ToonFlat", "toon_flat.d3dmesh", Vector3(2.4f, 1.3f, 9.0f), turn);
        mpToonRing = AddMesh("ToonRing", "toon_ring.d3dmesh", Vector3(2.4f, -1.7f, 9.0f), turn);
    }
    Agent* CrateAgent() const { return mpCrate->GetAgent(); }

    // The convex outline of the crate's eight corners on the screen, counter-clockwise in pixels.
    std::vector<Vector2> CrateOutline() const
    {
        std::vector<Vector2> points;
        for (int k = 0; k < 8; ++k) {
            const Vector3 c((k & 1) ? kCrateHalf : -kCrateHalf, (k & 2) ? kCrateHalf : -kCrateHalf,
                            (k & 4) ? kCrateHalf : -kCrateHalf);
            points.push_back(Project(WorldOf(CrateAgent(), c)));
        }
        std::sort(points.begin(), points.end(), [](const Vector2& a, const Vector2& b) {
            return a.x < b.x || (a.x == b.x && a.y < b.y);
        });
        auto cross = [](const Vector2& o, const Vector2& a, const Vector2& b) {
            return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
        };
        std::vector<Vector2> hull(2 * points.size());
        size_t k = 0;
        for (size_t i = 0; i < points.size(); ++i) {
            while (k >= 2 && cross(hull[k - 2], hull[k - 1], points[i]) <= 0)
                --k;
            hull[k++] = points[i];
        }
        for (size_t i = points.size() - 1, t = k + 1; i-- > 0;) {
            while (k >= t && cross(hull[k - 2], hull[k - 1], points[i]) <= 0)
                --k;
            hull[k++] = points[i];
        }
        hull.resize(k - 1);
        return hull;
    }
    // The signed distance of a point from a convex outline: positive inside.
    static float InsideBy(const std::vector<Vector2>& hull, float x, float y)
    {
        float area = 0.0f;
        for (size_t i = 0; i < hull.size(); ++i) {
            const Vector2& a = hull[i];
            const Vector2& b = hull[(i + 1) % hull.size()];
            area += a.x * b.y - b.x * a.y;
        }
        const float sign = area < 0.0f ? -1.0f : 1.0f;
        float least = 1e30f;
        for (size_t i = 0; i < hull.size(); ++i) {
            const Vector2& a = hull[i];
            const Vector2& b = hull[(i + 1) % hull.size()];
            const float ex = b.x - a.x, ey = b.y - a.y;
            const float length = std::sqrt(ex * ex + ey * ey);
            least = std::min(least, sign * (ex * (y - a.y) - ey * (x - a.x)) / length);
        }
        return least;
    }

    // ---- Checks of the shared scene ----

    void ExpectClearCorners(const std::vector<uint32_t>& frame) const
    {
        for (uint32_t y : {0u, mHeight - 1})
            for (uint32_t x : {0u, mWidth - 1})
                EXPECT_EQ(frame[(size_t)y * mWidth + x] & 0xFFFFFFu, mClear) << x << "," << y;
    }

    // The crate's pixels lie within a pixel of the outline of its projected corners, and every
    // pixel more than a pixel inside it is drawn.
    void ExpectCrateFillsItsOutline(const std::vector<uint32_t>& frame) const
    {
        const std::vector<Vector2> hull = CrateOutline();
        float left = 1e9f, right = -1e9f, top = 1e9f, bottom = -1e9f;
        for (const Vector2& p : hull) {
            left = std::min(left, p.x), right = std::max(right, p.x);
            top = std::min(top, p.y), bottom = std::max(bottom, p.y);
        }
        ASSERT_GT(right - left, 20.0f);
        int drawn = 0, outside = 0, holes = 0;
        for (int y = std::max(0, (int)top - 4); y < std::min((int)mHeight, (int)bottom + 5); ++y)
            for (int x = std::max(0, (int)left - 4); x < std::min((int)mWidth, (int)right + 5); ++x) {
                const bool isDrawn = (frame[(size_t)y * mWidth + x] & 0xFFFFFFu) != mClear;
                const float inside = InsideBy(hull, (float)x + 0.5f, (float)y + 0.5f);
                drawn += isDrawn;
                if (isDrawn && inside < -1.0f) {
                    if (++outside < 5)
                        ADD_FAILURE() << "crate pixel outside its outline at " << x << "," << y;
                }
                if (!isDrawn && inside > 1.0f) {
                    if (++holes < 5)
                        ADD_FAILURE() << "undrawn pixel inside the crate's outline at " << x << "," << y;
                }
            }
        EXPECT_GT(drawn, 0);
        EXPECT_EQ(outside, 0);
        EXPECT_EQ(holes, 0);
    }

    // A visible face of the crate: which, its world normal and the pixels whose centres fall on
    // it with their texture coordinates and how far (in u and v) a pixel reaches.
    struct FacePixel {
        int x, y;
        double u, v, reach;
    };
    std::vector<std::vector<FacePixel>> CrateFacePixels(const std::vector<int>& faceIndices) const
    {
        const std::vector<BoxFace> faces = BoxFaces(Vector3(kCrateHalf, kCrateHalf, kCrateHalf));
        const Transform& place = CrateAgent()->mpNode->GetGlobalTransform();
        const Quaternion back = place.mRot.Conjugate();
        std::vector<std::vector<FacePixel>> out(faceIndices.size());
        for (size_t i = 0; i < faceIndices.size(); ++i) {
            const BoxFace& face = faces[(size_t)faceIndices[i]];
            const Vector3 normal = place.mRot * face.normal;
            const Vector3 centre = WorldOf(CrateAgent(), face.origin + face.alongU * 0.5f + face.alongV * 0.5f);
            if (Dot(normal, centre) >= 0.0f)
                continue;  // turned away from the camera at the origin
            auto uvAt = [&](double px, double py, double* u, double* v) {
                Vector3 world;
                if (!PixelOnPlane(px, py, centre, normal, &world))
                    return false;
                const Vector3 local = back * (world - place.mTrans) - face.origin;
                *u = Dot(local, face.alongU) / Dot(face.alongU, face.alongU);
                *v = Dot(local, face.alongV) / Dot(face.alongV, face.alongV);
                return true;
            };
            for (uint32_t y = 0; y < mHeight; ++y)
                for (uint32_t x = 0; x < mWidth; ++x) {
                    double u, v, u1, v1, u2, v2;
                    if (!uvAt(x + 0.5, y + 0.5, &u, &v) || u < 0.0 || u > 1.0 || v < 0.0 || v > 1.0)
                        continue;
                    if (!uvAt(x + 1.5, y + 0.5, &u1, &v1) || !uvAt(x + 0.5, y + 1.5, &u2, &v2))
                        continue;
                    const double reach = std::max({std::fabs(u1 - u), std::fabs(v1 - v), std::fabs(u2 - u), std::fabs(v2 - v)});
                    out[i].push_back({(int)x, (int)y, u, v, reach});
                }
        }
        return out;
    }
    // Whether a face pixel lies clear of the checker's cell edges and of the face's border: more
    // than a pixel's reach plus a texel (the filter's spread) away.
    static bool ClearOfEdges(const FacePixel& p)
    {
        const double margin = p.reach + 1.0 / (kCheckerCells * kCheckerTexels);
        for (double t : {p.u, p.v}) {
            const double cells = t * kCheckerCells;
            if (std::fabs(cells - std::round(cells)) / kCheckerCells < margin)
                return false;
        }
        return true;
    }

    struct FaceShade {
        int face;
        float towardsLight;  // the cosine between the face's normal and the way to the light
        double lightCells;   // the mean brightness of its pixels in light checker cells
    };
    // The crate's visible sides, most turned towards the light first.
    std::vector<FaceShade> CrateSideShades(const std::vector<uint32_t>& frame) const
    {
        const std::vector<int> sides = {0, 1, 4, 5};
        const std::vector<BoxFace> faces = BoxFaces(Vector3(kCrateHalf, kCrateHalf, kCrateHalf));
        const std::vector<std::vector<FacePixel>> pixels = CrateFacePixels(sides);
        std::vector<FaceShade> out;
        for (size_t i = 0; i < sides.size(); ++i) {
            double sum = 0.0;
            int count = 0;
            for (const FacePixel& p : pixels[i])
                if (ClearOfEdges(p) && CheckerLightAt(p.u, p.v)) {
                    sum += Brightness(frame[(size_t)p.y * mWidth + p.x]);
                    ++count;
                }
            if (count < 20)
                continue;
            const BoxFace& face = faces[(size_t)sides[i]];
            const Vector3 centre = WorldOf(CrateAgent(), face.origin + face.alongU * 0.5f + face.alongV * 0.5f);
            const Vector3 normal = CrateAgent()->mpNode->GetGlobalTransform().mRot * face.normal;
            const float cosine = Dot(normal, (mpLight->GetWorldPosition() - centre).Normalized());
            out.push_back({sides[i], cosine, sum / count});
        }
        std::sort(out.begin(), out.end(), [](const FaceShade& a, const FaceShade& b) { return a.towardsLight > b.towardsLight; });
        return out;
    }

    // On every visible face, pixels clear of the cell edges show the light or the dark cell as
    // the texture coordinates at their centre say: the light cells' green is near their blue,
    // the dark cells' far below it (their texels' ratio is 3 / 8).
    void ExpectCheckerWhereUvSays(const std::vector<uint32_t>& frame) const
    {
        const std::vector<std::vector<FacePixel>> pixels = CrateFacePixels({0, 1, 2, 3, 4, 5});
        int checked = 0;
        for (size_t f = 0; f < pixels.size(); ++f) {
            double lightRatio = 0.0;
            for (const FacePixel& p : pixels[f]) {
                const uint32_t word = frame[(size_t)p.y * mWidth + p.x];
                if (ClearOfEdges(p) && CheckerLightAt(p.u, p.v) && Channel(word, 0) > 0)
                    lightRatio = std::max(lightRatio, (double)Channel(word, 1) / Channel(word, 0));
            }
            int wrong = 0;
            for (const FacePixel& p : pixels[f]) {
                if (!ClearOfEdges(p))
                    continue;
                const uint32_t word = frame[(size_t)p.y * mWidth + p.x];
                const double ratio = Channel(word, 0) > 0 ? (double)Channel(word, 1) / Channel(word, 0) : 0.0;
                const bool looksLight = ratio > lightRatio * 0.61;
                ++checked;
                if (looksLight != CheckerLightAt(p.u, p.v) && ++wrong < 5)
                    ADD_FAILURE() << "face " << f << " pixel " << p.x << "," << p.y << " u " << p.u << " v " << p.v
                                  << " shows the " << (looksLight ? "light" : "dark") << " cell";
            }
            EXPECT_EQ(wrong, 0) << "face " << f;
        }
        EXPECT_GT(checked, 500);
    }

    // The pixel rectangle (right and bottom excluded) around the projected corners of the cube of
    // half size `half` an agent carries, widened by `margin`, inside the frame.
    struct PixelBox {
        int left, top, right, bottom;
    };
    PixelBox ProjectedBox(Agent* agent, float half, int margin) const
    {
        float left = 1e9f, right = -1e9f, top = 1e9f, bottom = -1e9f;
        for (int k = 0; k < 8; ++k) {
            const Vector2 p = Project(WorldOf(agent, Vector3((k & 1) ? half : -half, (k & 2) ? half : -half,
                                                             (k & 4) ? half : -half)));
            left = std::min(left, p.x), right = std::max(right, p.x);
            top = std::min(top, p.y), bottom = std::max(bottom, p.y);
        }
        return {std::max(0, (int)std::floor(left) - margin), std::max(0, (int)std::floor(top) - margin),
                std::min((int)mWidth, (int)std::ceil(right) + margin), std::min((int)mHeight, (int)std::ceil(bottom) + margin)};
    }

    // Walking in from each side of the box's rectangle along rows and columns through its middle
    // half, the first pixel drawn is the outline colour.
    void ExpectOutlineRing(const std::vector<uint32_t>& frame, Agent* agent, float half, uint32_t outline) const
    {
        const PixelBox box = ProjectedBox(agent, half, 8);
        int walks = 0;
        auto walk = [&](int x, int y, int dx, int dy) {
            for (; x >= box.left && x < box.right && y >= box.top && y < box.bottom; x += dx, y += dy) {
                const uint32_t word = frame[(size_t)y * mWidth + x] & 0xFFFFFFu;
                if (word == mClear)
                    continue;
                ++walks;
                EXPECT_EQ(word, outline) << std::hex << word << std::dec << " first drawn at " << x << "," << y;
                return;
            }
        };
        const int w = box.right - box.left, h = box.bottom - box.top;
        for (int y = box.top + h / 4; y < box.bottom - h / 4; y += 3) {
            walk(box.left, y, 1, 0);
            walk(box.right - 1, y, -1, 0);
        }
        for (int x = box.left + w / 4; x < box.right - w / 4; x += 3) {
            walk(x, box.top, 0, 1);
            walk(x, box.bottom - 1, 0, -1);
        }
        EXPECT_GT(walks, 8);
    }

    // The pixel position (x right, y down, in pixels) of a point of the world, through the scene's
    // camera.
    Vector2 Project(const Vector3& world) const
    {
        const Vector3 s = GetCamera()->GetScreenPosFromWorldPos(world);
        return Vector2(s.x * (float)mWidth, s.y * (float)mHeight);
    }

    // The world point of an agent's local point.
    static Vector3 WorldOf(Agent* agent, const Vector3& local)
    {
        const Transform& place = agent->mpNode->GetGlobalTransform();
        return place.mRot * local + place.mTrans;
    }

    // The camera's view and projection as one matrix in double precision (row vectors:
    // clip = (x, y, z, 1) M).
    struct ClipMatrix {
        double m[4][4];
    };
    ClipMatrix ViewProjection() const
    {
        const os::d3dx::D3DXMATRIX& view = GetCamera()->GetViewMatrix();
        const os::d3dx::D3DXMATRIX& projection = GetCamera()->GetProjectionMatrix();
        ClipMatrix out{};
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                for (int k = 0; k < 4; ++k)
                    out.m[r][c] += (double)view.m[r][k] * (double)projection.m[k][c];
        return out;
    }
    static void ToClip(const ClipMatrix& m, const Vector3& world, double out[4])
    {
        for (int c = 0; c < 4; ++c)
            out[c] = world.x * m.m[0][c] + world.y * m.m[1][c] + world.z * m.m[2][c] + m.m[3][c];
    }

    // Where the ray through the pixel position (x right, y down) meets the plane through `point`
    // with `normal` (world space); false when it runs along it.
    bool PixelOnPlane(double px, double py, const Vector3& point, const Vector3& normal, Vector3* out) const
    {
        const ClipMatrix m = ViewProjection();
        const double nx = px / mWidth * 2.0 - 1.0, ny = 1.0 - py / mHeight * 2.0;
        // Rows a . (x, y, z) = b: clip x - nx clip w = 0, clip y - ny clip w = 0, the plane.
        double a[3][3], b[3];
        for (int i = 0; i < 3; ++i) {
            a[0][i] = m.m[i][0] - nx * m.m[i][3];
            a[1][i] = m.m[i][1] - ny * m.m[i][3];
        }
        b[0] = -(m.m[3][0] - nx * m.m[3][3]);
        b[1] = -(m.m[3][1] - ny * m.m[3][3]);
        a[2][0] = normal.x, a[2][1] = normal.y, a[2][2] = normal.z;
        b[2] = (double)normal.x * point.x + (double)normal.y * point.y + (double)normal.z * point.z;
        auto det = [](const double q[3][3]) {
            return q[0][0] * (q[1][1] * q[2][2] - q[1][2] * q[2][1]) - q[0][1] * (q[1][0] * q[2][2] - q[1][2] * q[2][0]) +
                   q[0][2] * (q[1][0] * q[2][1] - q[1][1] * q[2][0]);
        };
        const double d = det(a);
        if (std::fabs(d) < 1e-12)
            return false;
        double x[3];
        for (int k = 0; k < 3; ++k) {
            double q[3][3];
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c)
                    q[r][c] = c == k ? b[r] : a[r][c];
            x[k] = det(q) / d;
        }
        *out = Vector3((float)x[0], (float)x[1], (float)x[2]);
        return true;
    }

    uint32_t mWidth = 0, mHeight = 0;
    InstalledRasteriser mRaster;
    std::unique_ptr<PickingScene> mpScene;
    std::vector<std::unique_ptr<ScopedAgent>> mAgents;
    std::vector<std::unique_ptr<RenderObject_Mesh>> mObjects;
    bool mbMade = false;
    LightInstance* mpLight = nullptr;
    RenderObject_Mesh* mpCrate = nullptr;
    RenderObject_Mesh* mpToonFlat = nullptr;
    RenderObject_Mesh* mpToonRing = nullptr;
};

} // namespace test
