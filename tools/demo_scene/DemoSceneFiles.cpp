// The demo scene's files, made with the engine's own writers:
//
//   demo.scene              the scene agent, "Walker" at the origin, the trigger "Gate" five units
//                           along x, the camera, the two lights, the crate, the floor and the title
//   demo_scene.prop         the scene agent's class set (inherits module_scene.prop)
//   demo_walker.prop        Walker's class set (inherits module_selectable.prop)
//   demo_gate.prop          Gate's class set (inherits module_trigger.prop), a box two units wide
//   demo_camera.prop        the camera's class set: its field of view, clip planes and push
//   demo_key_light.prop     the key point light; demo_ambient_light.prop the ambient light
//   demo_crate.prop, demo_floor.prop
//                           the meshes' class sets (inherit module_renderable.prop)
//   demo_title.prop         the title's class set (inherits module_text.prop): font, colour, scale
//   demo_crate.d3dmesh      a cube of six faces, checker texture and light map
//   demo_floor.d3dmesh      a square, lit by the lights as it is drawn
//   demo_checker.d3dtx, demo_crate_light.d3dtx, demo_floor.d3dtx
//                           the crate's checker, its light map, the floor's stone
//   demo_title.font         capitals and digits in 8 x 8 cells of one texture page
//   module_*.prop           the module sets with their default keys: the seven the agents
//                           inherit, and the rollover and after-effect sets that every agent's
//                           module chain looks up
//
// The crate's light map holds the key and ambient light baked per texel, so its faces towards
// the key light are brighter whichever road draws it.
#include "DemoSceneFiles.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "DemoGlyphs.h"
#include "DemoScenePlacement.h"
#include "core/math/Color.h"
#include "core/math/Quaternion.h"
#include "core/math/Vector3.h"
#include "meta/MetaOperations.h"
#include "platform/d3d/D3DTypes.h"
#include "propset/PropertySet.h"
#include "render/device/Font.h"
#include "render/device/K5IndexBuffer.h"
#include "render/device/K5Texture.h"
#include "render/device/K5VertexBuffer.h"
#include "render/device/RenderDevice.h"
#include "render/objects/AfterEffect.h"
#include "render/objects/Camera.h"
#include "render/objects/D3DMesh.h"
#include "render/objects/LightInstance.h"
#include "render/objects/LightType.h"
#include "render/objects/RenderObject_Mesh.h"
#include "render/objects/RenderObject_Text.h"
#include "resources/files/MetaStreamMemory.h"
#include "scene/Scene.h"
#include "scene/SceneInstData.h"
#include "scene/SceneKeyNames.h"
#include "scene/Selectable.h"
#include "scene/Trigger.h"

namespace demo_scene {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr float kDegrees = 0.017453292f;

Vector3 ToVector(const float (&v)[3]) { return Vector3(v[0], v[1], v[2]); }

// Names the set's parent without loading it: the stored form of a set holds its parents' names.
void NameParent(PropertySet& set, const char* parent)
{
    set.mParentList.push_back(Handle<PropertySet>(String(parent)));
}

// A visible record at the position, turned by the rotation, inheriting the class set.
Scene::AgentInfo* AddRecord(Scene& scene, const char* name, const char* classSet, const Vector3& at,
                            const Quaternion& rotation = Quaternion())
{
    auto* info = new Scene::AgentInfo;
    info->mAgentName = name;
    NameParent(info->mAgentSceneProps, classSet);
    info->mAgentSceneProps.SetKeyValue<bool>(SceneKeyNames::kStartVisibility, true);
    info->mAgentSceneProps.SetKeyValue<Vector3>(SceneKeyNames::kStartPosition, at);
    info->mAgentSceneProps.SetKeyValue<Quaternion>(SceneKeyNames::kStartRotation, rotation);
    scene.mAgentList.AddTail(info);
    scene.mAgentMap[info->mAgentName.LowerCaseCopy()] = info;
    return info;
}

Quaternion AboutAxis(const Vector3& axis, float radians) { return Quaternion::FromAxisHalfAngle(axis, radians / 2.0f); }

// ---- Textures ----

// An opaque A8R8G8B8 texture painted texel by texel (x, y from the top left).
template <class Paint>
bool MakeTexture(K5Texture& texture, const char* name, uint32_t width, uint32_t height, Paint paint)
{
    if (!texture.Create(width, height, true, false))
        return false;
    int32_t pitch = 0;
    auto* bits = static_cast<uint8_t*>(texture.LockRect(&pitch, 0));
    if (!bits)
        return false;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const Color c = paint(x, y);
            uint8_t* texel = bits + (size_t)y * (size_t)pitch + (size_t)x * 4;
            texel[0] = (uint8_t)std::lround(std::clamp(c.b, 0.0f, 1.0f) * 255.0f);
            texel[1] = (uint8_t)std::lround(std::clamp(c.g, 0.0f, 1.0f) * 255.0f);
            texel[2] = (uint8_t)std::lround(std::clamp(c.r, 0.0f, 1.0f) * 255.0f);
            texel[3] = (uint8_t)std::lround(std::clamp(c.a, 0.0f, 1.0f) * 255.0f);
        }
    }
    texture.UnlockRect(0);
    texture.mName = name;
    return true;
}

// The crate's checker: kCrateCheckerSquares squares along each side, warm wood and dark slats.
constexpr uint32_t kCheckerSide = 64;
Color CheckerTexel(uint32_t x, uint32_t y)
{
    const uint32_t square = kCheckerSide / kCrateCheckerSquares;
    const bool light = ((x / square) + (y / square)) % 2 == 0;
    return light ? Color(0.9f, 0.7f, 0.42f, 1.0f) : Color(0.45f, 0.28f, 0.15f, 1.0f);
}

// The floor's stone: grey-blue with darker joints every 16 texels.
Color FloorTexel(uint32_t x, uint32_t y)
{
    const bool joint = x % 16 == 0 || y % 16 == 0;
    return joint ? Color(0.3f, 0.32f, 0.36f, 1.0f) : Color(0.55f, 0.58f, 0.62f, 1.0f);
}

// ---- The crate ----

// Face k of the cube: its outward normal and two edge directions, u across and v along the face,
// with u x v along the normal: the corners (0,0), (1,0), (1,1), (0,1) wind the way the drawing
// takes for a front face.
struct Face {
    Vector3 mNormal, mU, mV;
};
constexpr int kFaceCount = 6;
const Face kFaces[kFaceCount] = {
    {Vector3(0, 0, -1), Vector3(-1, 0, 0), Vector3(0, 1, 0)},
    {Vector3(1, 0, 0), Vector3(0, 0, -1), Vector3(0, 1, 0)},
    {Vector3(0, 0, 1), Vector3(1, 0, 0), Vector3(0, 1, 0)},
    {Vector3(-1, 0, 0), Vector3(0, 0, 1), Vector3(0, 1, 0)},
    {Vector3(0, 1, 0), Vector3(-1, 0, 0), Vector3(0, 0, 1)},
    {Vector3(0, -1, 0), Vector3(-1, 0, 0), Vector3(0, 0, -1)},
};

// The light map: one 16 x 16 tile per face, four tiles a row.
constexpr uint32_t kLightTile = 16;
constexpr uint32_t kLightMapWidth = 4 * kLightTile;
constexpr uint32_t kLightMapHeight = 2 * kLightTile;

Vector3 FacePoint(const Face& face, float u, float v)
{
    // u and v from 0 to 1 across the face.
    return (face.mNormal + face.mU * (2.0f * u - 1.0f) + face.mV * (2.0f * v - 1.0f)) * kCrateHalfSize;
}

Quaternion CrateRotation() { return AboutAxis(Vector3(0, 1, 0), kCrateYawDegrees * kDegrees); }

// The light reaching a point of the crate: ambient plus the key light by the cosine of its angle,
// fading with distance over the key light's range. A light map texel holds half the light: the
// drawing doubles it.
Color BakedLight(const Vector3& local, const Vector3& localNormal)
{
    const Quaternion rotation = CrateRotation();
    const Vector3 world = rotation * local + ToVector(kCrateCenter);
    const Vector3 normal = rotation * localNormal;
    Vector3 toLight = ToVector(kKeyLightPosition) - world;
    const float distance = std::sqrt(Dot(toLight, toLight));
    toLight = toLight * (1.0f / distance);
    const float fade = std::max(0.0f, 1.0f - distance / kKeyLightRange);
    const float lit = std::max(0.0f, Dot(normal, toLight)) * (0.45f + 0.55f * fade);
    return Color(0.5f * (kAmbientColor[0] + kKeyLightColor[0] * lit), 0.5f * (kAmbientColor[1] + kKeyLightColor[1] * lit),
                 0.5f * (kAmbientColor[2] + kKeyLightColor[2] * lit), 1.0f);
}

Color LightMapTexel(uint32_t x, uint32_t y)
{
    const uint32_t face = (y / kLightTile) * 4 + x / kLightTile;
    if (face >= (uint32_t)kFaceCount)
        return Color(0.0f, 0.0f, 0.0f, 1.0f);
    const float u = ((float)(x % kLightTile) + 0.5f) / (float)kLightTile;
    const float v = ((float)(y % kLightTile) + 0.5f) / (float)kLightTile;
    return BakedLight(FacePoint(kFaces[face], u, v), kFaces[face].mNormal);
}

K5VertexBuffer* MakeBuffer(int32_t count, int32_t stride, const void* data)
{
    auto* vb = new K5VertexBuffer;
    if (!vb->Create(count, stride, 0) || !vb->Lock()) {
        delete vb;
        return nullptr;
    }
    std::memcpy(vb->mpLockedData, data, (size_t)count * (size_t)stride);
    vb->Unlock();
    return vb;
}

bool FillIndices(D3DMesh& mesh, const std::vector<uint16_t>& indices)
{
    mesh.mpIndexBuffer = new K5IndexBuffer;
    if (!mesh.mpIndexBuffer->Create((int32_t)indices.size(), os::d3d::D3DFMT_INDEX16) || !mesh.mpIndexBuffer->Lock())
        return false;
    for (size_t i = 0; i < indices.size(); ++i)
        mesh.mpIndexBuffer->SetIndex((int32_t)i, indices[i]);
    mesh.mpIndexBuffer->Unlock();
    return true;
}

// One opaque triangle set over the whole index buffer.
D3DMesh::TriangleSet* AddWholeSet(D3DMesh& mesh, int32_t vertices, int32_t indices, const BoundingBox& box)
{
    D3DMesh::TriangleSet* set = mesh.mTriangleSets.AddDefaultElement();
    set->mStartIndex = 0;
    set->mNumPrimitives = indices / 3;
    set->mMinVertIndex = 0;
    set->mMaxVertIndex = vertices - 1;
    set->mAlphaMode = RenderDevice::kBlendNormal;
    set->mBoundingBox = box;
    const Vector3 half = (box.mMax - box.mMin) * 0.5f;
    set->mBoundingSphere = Sphere(box.GetCenter(), std::sqrt(Dot(half, half)));
    mesh.mBoundingBox = box;
    return set;
}

struct Vertex {
    float p[3], n[3], uv0[2], uv1[2];
};

bool BuildCrate(D3DMesh& mesh)
{
    std::vector<Vertex> vertices;
    std::vector<uint16_t> indices;
    const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int k = 0; k < kFaceCount; ++k) {
        const Face& face = kFaces[k];
        const float tileU = (float)((k % 4) * kLightTile), tileV = (float)((k / 4) * kLightTile);
        const uint16_t first = (uint16_t)vertices.size();
        for (const auto& c : corners) {
            Vertex v{};
            const Vector3 p = FacePoint(face, c[0], c[1]);
            v.p[0] = p.x, v.p[1] = p.y, v.p[2] = p.z;
            v.n[0] = face.mNormal.x, v.n[1] = face.mNormal.y, v.n[2] = face.mNormal.z;
            v.uv0[0] = c[0], v.uv0[1] = c[1];
            // Half a texel inside the face's tile, so filtering never reaches the next tile.
            v.uv1[0] = (tileU + 0.5f + c[0] * (kLightTile - 1.0f)) / (float)kLightMapWidth;
            v.uv1[1] = (tileV + 0.5f + c[1] * (kLightTile - 1.0f)) / (float)kLightMapHeight;
            vertices.push_back(v);
        }
        for (uint16_t i : {0, 1, 2, 0, 2, 3})
            indices.push_back((uint16_t)(first + i));
    }
    const int32_t count = (int32_t)vertices.size();
    std::vector<float> p, n, uv0, uv1;
    for (const Vertex& v : vertices) {
        p.insert(p.end(), v.p, v.p + 3);
        n.insert(n.end(), v.n, v.n + 3);
        uv0.insert(uv0.end(), v.uv0, v.uv0 + 2);
        uv1.insert(uv1.end(), v.uv1, v.uv1 + 2);
    }
    mesh.mName = "demo_crate.d3dmesh";
    mesh.mbLightmaps = true;
    mesh.mpPositions = MakeBuffer(count, 12, p.data());
    mesh.VertexSlot(D3DMesh::kSlotNormals) = MakeBuffer(count, 12, n.data());
    mesh.VertexSlot(D3DMesh::kSlotTexCoords0) = MakeBuffer(count, 8, uv0.data());
    mesh.VertexSlot(D3DMesh::kSlotTexCoords1) = MakeBuffer(count, 8, uv1.data());
    if (!mesh.mpPositions || !FillIndices(mesh, indices))
        return false;
    const Vector3 h(kCrateHalfSize, kCrateHalfSize, kCrateHalfSize);
    D3DMesh::TriangleSet* set = AddWholeSet(mesh, count, (int32_t)indices.size(), BoundingBox(h * -1.0f, h));
    set->mhDiffuseMap = Handle<K5Texture>(String("demo_checker.d3dtx"));
    set->mhLightMap = Handle<K5Texture>(String("demo_crate_light.d3dtx"));
    return true;
}

bool BuildFloor(D3DMesh& mesh)
{
    const float s = kFloorHalfSize;
    // Facing up; the stone repeats twice a unit.
    const float p[4][3] = {{s, 0, -s}, {-s, 0, -s}, {-s, 0, s}, {s, 0, s}};
    const float n[4][3] = {{0, 1, 0}, {0, 1, 0}, {0, 1, 0}, {0, 1, 0}};
    const float r = 2.0f * s;
    const float uv[4][2] = {{0, r}, {r, r}, {r, 0}, {0, 0}};
    mesh.mName = "demo_floor.d3dmesh";
    mesh.mpPositions = MakeBuffer(4, 12, p);
    mesh.VertexSlot(D3DMesh::kSlotNormals) = MakeBuffer(4, 12, n);
    mesh.VertexSlot(D3DMesh::kSlotTexCoords0) = MakeBuffer(4, 8, uv);
    if (!mesh.mpPositions || !FillIndices(mesh, {0, 1, 2, 0, 2, 3}))
        return false;
    D3DMesh::TriangleSet* set = AddWholeSet(mesh, 4, 6, BoundingBox(Vector3(-s, 0, -s), Vector3(s, 0, s)));
    set->mhDiffuseMap = Handle<K5Texture>(String("demo_floor.d3dtx"));
    return true;
}

// The mesh file, as the engine's mesh writer stores it: the described members, then the index
// buffer and each vertex buffer, its record and its bytes.
bool WriteMesh(D3DMesh& mesh, Bytes& out)
{
    return MetaStreamMemory::Write(
        [&](MetaStream& s) {
            return Meta::PerformOperation(&mesh, GetMetaClassDescription<D3DMesh>(), nullptr, eMetaOpSerialize, &s) ==
                   eMetaOp_Succeed;
        },
        out);
}

// ---- The title font ----

constexpr uint32_t kFontPageWidth = 128;
constexpr uint32_t kFontPageHeight = 64;
constexpr int kCellsPerRow = (int)kFontPageWidth / kGlyphCell;

const GlyphShape* ShapeOf(int c)
{
    for (const GlyphShape& shape : kGlyphShapes)
        if (shape.mCharacter == c)
            return &shape;
    return nullptr;
}

// White where a letter is drawn, transparent elsewhere: the text colour tints it. Cell c of the
// page holds character c (0-127); a shape sits one texel in from the cell's left and top.
Color FontTexel(uint32_t x, uint32_t y)
{
    const int c = (int)(y / kGlyphCell) * kCellsPerRow + (int)(x / kGlyphCell);
    const int cx = (int)(x % kGlyphCell) - 1, cy = (int)(y % kGlyphCell) - 1;
    const GlyphShape* shape = ShapeOf(c);
    const bool drawn = shape && cx >= 0 && cx < 5 && cy >= 0 && cy < 7 && shape->mRows[cy][cx] == '#';
    return Color(1.0f, 1.0f, 1.0f, drawn ? 1.0f : 0.0f);
}

bool WriteFont(Bytes& out)
{
    Font font;
    font.mName = kTitleFont;
    font.mbFiltered = false;
    font.mHeight = kGlyphLineHeight;
    for (int c = 0; c < 256; ++c) {
        // Small letters show as capitals; bytes past 127 as cell 0, which is empty.
        int cell = c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
        if (cell > 127)
            cell = 0;
        Font::GlyphInfo g;
        const float left = (float)((cell % kCellsPerRow) * kGlyphCell) / (float)kFontPageWidth;
        const float top = (float)((cell / kCellsPerRow) * kGlyphCell) / (float)kFontPageHeight;
        g.mGlyph = TRect<float>(left, left + (float)kGlyphCell / (float)kFontPageWidth, top,
                                top + (float)kGlyphCell / (float)kFontPageHeight);
        font.mGlyphInfo.Add(g);
    }
    K5Texture* page = font.mTexturePages.AddDefaultElement();
    if (!page || !MakeTexture(*page, "demo_title_page.d3dtx", kFontPageWidth, kFontPageHeight, FontTexel))
        return false;
    return MetaStreamMemory::WriteObject(&font, GetMetaClassDescription<Font>(), out);
}

// ---- Class sets ----

Color ToColor(const float (&c)[3]) { return Color(c[0], c[1], c[2], 1.0f); }

void CameraClass(PropertySet& set)
{
    NameParent(set, "module_camera.prop");
    set.SetKeyValue<float>(Symbol("Field of View"), kCameraFieldOfView);
    set.SetKeyValue<float>(Symbol("Clip Plane - Near"), kCameraNearClip);
    set.SetKeyValue<float>(Symbol("Clip Plane - Far"), kCameraFarClip);
    // The scene looks through it from its set-up on.
    set.SetKeyValue<bool>(Symbol("Camera Push"), true);
}

void LightClass(PropertySet& set, int type, const float (&color)[3], float range)
{
    NameParent(set, "module_light.prop");
    LightType kind;
    kind.mLightType = type;
    set.SetKeyValue<LightType>(Symbol("Light Type"), kind);
    set.SetKeyValue<Color>(Symbol("Light Color"), ToColor(color));
    set.SetKeyValue<float>(Symbol("Light Intensity"), 1.0f);
    if (range > 0.0f)
        set.SetKeyValue<float>(Symbol("Light Max Distance"), range);
}

// The key light is baked into the crate's light map: on light-mapped surfaces it adds only its
// highlight, elsewhere (the floor) it lights as it is drawn.
void KeyLightClass(PropertySet& set)
{
    LightClass(set, LightType::kPoint, kKeyLightColor, kKeyLightRange);
    set.SetKeyValue<bool>(Symbol("Dynamic on LightMap"), true);
}

void MeshClass(PropertySet& set, const char* mesh)
{
    NameParent(set, "module_renderable.prop");
    set.SetKeyValue<Handle<D3DMesh>>(Symbol("D3D Mesh"), Handle<D3DMesh>(String(mesh)));
}

void TitleClass(PropertySet& set)
{
    NameParent(set, "module_text.prop");
    set.SetKeyValue<Handle<Font>>(Symbol("Text Font"), Handle<Font>(String(kTitleFont)));
    set.SetKeyValue<Color>(Symbol("Text Color"), ToColor(kTitleColor));
    set.SetKeyValue<float>(Symbol("Text Scale"), kTitleScale);
}

} // namespace

bool MakeDemoSceneFiles(std::vector<DemoFile>& files, std::string& reason)
{
    auto add = [&](const char* name) -> Bytes& {
        files.push_back({name, {}});
        return files.back().mBytes;
    };
    MetaClassDescription* setType = GetMetaClassDescription<PropertySet>();
    auto addSet = [&](const char* name, PropertySet& set) {
        if (!MetaStreamMemory::WriteObject(&set, setType, add(name)))
            reason = std::string("cannot serialize \"") + name + "\"";
        return reason.empty();
    };

    // The module sets with their default keys. The module chain of every agent looks up the
    // rollover and after-effect sets too (no demo agent inherits them): the rollover module has
    // no keys of its own yet, so its set is empty.
    {
        PropertySet scene, selectable, trigger, camera, light, renderable, text, rollover, afterEffect;
        SceneInstData::AddModuleKeys(scene);
        Selectable::AddModuleKeys(selectable);
        NameParent(trigger, "module_selectable.prop");
        Trigger::AddModuleKeys(trigger);
        Camera::AddModuleKeys(camera);
        LightInstance::AddModuleKeys(light);
        RenderObject_Mesh::AddModuleKeys(renderable);
        RenderObject_Text::AddModuleKeys(text);
        AfterEffect::AddModuleKeys(afterEffect);
        if (!addSet(SceneInstData::kModulePropsName, scene) || !addSet("module_selectable.prop", selectable) ||
            !addSet("module_trigger.prop", trigger) || !addSet("module_camera.prop", camera) ||
            !addSet("module_light.prop", light) || !addSet("module_renderable.prop", renderable) ||
            !addSet("module_text.prop", text) || !addSet("module_rollover.prop", rollover) ||
            !addSet("module_after_effect.prop", afterEffect))
            return false;
    }

    // The class sets.
    {
        PropertySet scene, walker, gate, camera, key, ambient, crate, floor, title;
        NameParent(scene, SceneInstData::kModulePropsName);
        NameParent(walker, "module_selectable.prop");
        NameParent(gate, "module_trigger.prop");
        // Wider than the module's box, so a walker crossing it in large frame steps still overlaps.
        gate.SetKeyValue<Vector3>(Symbol("Extents Min"), Vector3(-1.0f, 0.0f, -1.0f));
        gate.SetKeyValue<Vector3>(Symbol("Extents Max"), Vector3(1.0f, 1.0f, 1.0f));
        CameraClass(camera);
        KeyLightClass(key);
        LightClass(ambient, LightType::kAmbient, kAmbientColor, 0.0f);
        MeshClass(crate, "demo_crate.d3dmesh");
        MeshClass(floor, "demo_floor.d3dmesh");
        TitleClass(title);
        if (!addSet("demo_scene.prop", scene) || !addSet("demo_walker.prop", walker) ||
            !addSet("demo_gate.prop", gate) || !addSet("demo_camera.prop", camera) ||
            !addSet("demo_key_light.prop", key) || !addSet("demo_ambient_light.prop", ambient) ||
            !addSet("demo_crate.prop", crate) || !addSet("demo_floor.prop", floor) ||
            !addSet("demo_title.prop", title))
            return false;
    }

    // The scene. A light whose name holds "key" is its group's key light.
    {
        Scene scene;
        scene.SetName(String("demo.scene"));
        AddRecord(scene, "demo.scene", "demo_scene.prop", Vector3(0.0f, 0.0f, 0.0f));
        AddRecord(scene, "Walker", "demo_walker.prop", Vector3(0.0f, 0.0f, 0.0f));
        AddRecord(scene, "Gate", "demo_gate.prop", Vector3(5.0f, 0.0f, 0.0f));
        AddRecord(scene, "Camera", "demo_camera.prop", ToVector(kCameraPosition),
                  AboutAxis(Vector3(1, 0, 0), CameraPitch()));
        AddRecord(scene, "KeyLight", "demo_key_light.prop", ToVector(kKeyLightPosition));
        AddRecord(scene, "AmbientLight", "demo_ambient_light.prop", Vector3(0.0f, 0.0f, 0.0f));
        AddRecord(scene, "Floor", "demo_floor.prop", Vector3(0.0f, 0.0f, 0.0f));
        AddRecord(scene, "Crate", "demo_crate.prop", ToVector(kCrateCenter), CrateRotation());
        AddRecord(scene, kTitleAgent, "demo_title.prop", ToVector(kTitlePosition));
        if (!MetaStreamMemory::WriteObject(&scene, GetMetaClassDescription<Scene>(), add("demo.scene"))) {
            reason = "cannot serialize \"demo.scene\"";
            return false;
        }
    }

    // The meshes.
    {
        D3DMesh crate, floor;
        if (!BuildCrate(crate) || !WriteMesh(crate, add("demo_crate.d3dmesh"))) {
            reason = "cannot make \"demo_crate.d3dmesh\"";
            return false;
        }
        if (!BuildFloor(floor) || !WriteMesh(floor, add("demo_floor.d3dmesh"))) {
            reason = "cannot make \"demo_floor.d3dmesh\"";
            return false;
        }
    }

    // The textures and the font.
    struct TextureFile {
        const char* mName;
        uint32_t mWidth, mHeight;
        Color (*mPaint)(uint32_t, uint32_t);
    };
    const TextureFile textures[] = {
        {"demo_checker.d3dtx", kCheckerSide, kCheckerSide, CheckerTexel},
        {"demo_crate_light.d3dtx", kLightMapWidth, kLightMapHeight, LightMapTexel},
        {"demo_floor.d3dtx", 32, 32, FloorTexel},
    };
    for (const TextureFile& t : textures) {
        K5Texture texture;
        if (!MakeTexture(texture, t.mName, t.mWidth, t.mHeight, t.mPaint) ||
            !MetaStreamMemory::WriteObject(&texture, GetMetaClassDescription<K5Texture>(), add(t.mName))) {
            reason = std::string("cannot make \"") + t.mName + "\"";
            return false;
        }
        texture.Clear();
    }
    if (!WriteFont(add(kTitleFont))) {
        reason = std::string("cannot make \"") + kTitleFont + "\"";
        return false;
    }
    return true;
}

} // namespace demo_scene
