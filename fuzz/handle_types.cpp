// Loads files whose handles may name resources of other types. The input's parts become
// "fuzz.d3dmesh", "fuzz.prop" and "fuzz.scene", beside fixed files of each kind under the names
// the seeds' handles use: a texture "wood.d3dtx", a mesh "buoy.d3dmesh", a font "sign.font", a
// class set "crate.prop" and a scene "dock.scene". With a fresh object cache per input, the fixed
// resources are loaded first, so the cache holds an entry of its type for each name; then each
// part is loaded with its own typed handle, and every handle member it holds (the mesh's texture
// maps, the class set's parents and handle keys, the scene's referenced scenes and its records'
// parents and handle keys) must refer to an entry of the member's own type or to none, and is
// used as the engine uses it. Every name is also asked for with each handle type of another
// resource, which must give the empty-name entry. Nothing may crash, leak or read outside its
// buffers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzDevice.h"
#include "FuzzEnvironment.h"
#include "FuzzParts.h"
#include "MetaFileWriter.h"
#include "propset/PropertySet.h"
#include "render/device/Font.h"
#include "render/device/K5IndexBuffer.h"
#include "render/device/K5Texture.h"
#include "render/device/K5VertexBuffer.h"
#include "render/objects/D3DMesh.h"
#include "resources/cache/Handle.h"
#include "resources/cache/HandleObjectInfo.h"
#include "scene/Scene.h"

namespace {

using fuzz::Bytes;

const char* const kFuzzNames[] = {"fuzz.d3dmesh", "fuzz.prop", "fuzz.scene"};

// The resource type a handle type refers to ("Handle<K5Texture>" and "HandleLock<K5Texture>"
// name K5Texture); null for any other type and for the untyped handle.
MetaClassDescription* ResourceTypeOf(MetaClassDescription* handleType)
{
    if (!handleType)
        return nullptr;
    const std::string name = handleType->GetTypeName().c_str();
    for (const char* prefix : {"Handle<", "HandleLock<"}) {
        const std::string p = prefix;
        if (name.size() > p.size() + 1 && name.compare(0, p.size(), p) == 0 && name.back() == '>')
            return MetaClassDescription::FindBySymbol(Symbol(name.substr(p.size(), name.size() - p.size() - 1).c_str()));
    }
    return nullptr;
}

// A handle member refers to an entry of its own type, to the empty-name entry or to none.
void CheckHandle(const HandleBase& handle, MetaClassDescription* resourceType)
{
    HandleObjectInfo* entry = handle.GetHandleObjectInfo();
    if (!entry || entry == HandleObjectInfo::GetEmptyNameEntry())
        return;
    if (entry->mpObjectDescription != resourceType)
        std::abort();
}

void CheckSet(PropertySet& set)
{
    for (const Handle<PropertySet>& parent : set.mParentList)
        CheckHandle(parent, GetMetaClassDescription<PropertySet>());
    for (const auto& [key, info] : set.mKeyMap) {
        MetaClassDescription* type = info ? info->GetValueType() : nullptr;
        MetaClassDescription* resource = ResourceTypeOf(type);
        if (resource && info->GetValuePtr()) {
            const auto* handle = static_cast<const HandleBase*>(info->GetValuePtr());
            CheckHandle(*handle, resource);
            (void)handle->GetHandleObjectPointer();
        }
    }
}

void UseMesh(D3DMesh& mesh)
{
    MetaClassDescription* texture = GetMetaClassDescription<K5Texture>();
    for (D3DMesh::TriangleSet& set : mesh.mTriangleSets) {
        for (const Handle<K5Texture>* map : {&set.mhDiffuseMap, &set.mhSpecularColorMap, &set.mhDetailMap,
                                             &set.mhLightMap, &set.mhBumpMap, &set.mhAmbientMap,
                                             &set.mhToonLightQuantized, &set.mhEnvMap})
            CheckHandle(*map, texture);
        // What the renderer does with the maps it finds.
        if (K5Texture* diffuse = set.GetDiffuseMap())
            (void)diffuse->HasD3DTexture();
        if (K5Texture* light = set.GetLightMap())
            light->ForceHalfAlphaOnce();
    }
}

void UseScene(Scene& scene)
{
    for (const HandleLock<Scene>& reference : scene.mReferencedScenes)
        CheckHandle(reference, GetMetaClassDescription<Scene>());
    for (Scene::AgentInfo* info = scene.mAgentList.GetHead(); info; info = LinkedList<Scene::AgentInfo>::Next(info))
        CheckSet(info->mAgentSceneProps);
    scene.LockReferencedScenes();
    scene.UnlockReferencedScenes();
}

// Each name asked for as every kind of resource it is not gives the empty-name entry.
void AskAsOtherTypes(const char* name)
{
    MetaClassDescription* own = MetaClassDescription::FindByExtension(String(name).Extension().c_str());
    HandleObjectInfo* empty = HandleObjectInfo::GetEmptyNameEntry();
    const String text(name);
    auto ask = [&](auto handle, MetaClassDescription* type) {
        if (type != own && handle.GetHandleObjectInfo() != empty)
            std::abort();
    };
    ask(Handle<K5Texture>(text), GetMetaClassDescription<K5Texture>());
    ask(Handle<D3DMesh>(text), GetMetaClassDescription<D3DMesh>());
    ask(Handle<Font>(text), GetMetaClassDescription<Font>());
    ask(Handle<PropertySet>(text), GetMetaClassDescription<PropertySet>());
    ask(Handle<Scene>(text), GetMetaClassDescription<Scene>());
}

// The fixed files, written once by the engine's writers.
struct FixedFiles {
    std::vector<std::pair<String, Bytes>> mFiles;

    FixedFiles()
    {
        fuzz::CacheScope cache;
        {
            K5Texture texture;
            texture.CreateSolidColor(Color(0.5f, 0.25f, 1.0f, 1.0f));
            mFiles.emplace_back("wood.d3dtx", fuzz::WriteMetaFile(&texture, GetMetaClassDescription<K5Texture>()));
        }
        {
            D3DMesh mesh;
            mesh.mName = "buoy.d3dmesh";
            const float positions[3][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
            mesh.mpPositions = new K5VertexBuffer;
            mesh.mpPositions->Create(3, 12, 0);
            if (mesh.mpPositions->Lock()) {
                std::memcpy(mesh.mpPositions->mpLockedData, positions, sizeof positions);
                mesh.mpPositions->Unlock();
            }
            mesh.mpIndexBuffer = new K5IndexBuffer;
            mesh.mpIndexBuffer->Create(3, os::d3d::D3DFMT_INDEX16);
            if (mesh.mpIndexBuffer->Lock()) {
                for (int i = 0; i < 3; ++i)
                    mesh.mpIndexBuffer->SetIndex(i, (uint16_t)i);
                mesh.mpIndexBuffer->Unlock();
            }
            D3DMesh::TriangleSet* set = mesh.mTriangleSets.AddDefaultElement();
            set->mNumPrimitives = 1;
            set->mMaxVertIndex = 2;
            set->mhDiffuseMap = Handle<K5Texture>(String("wood.d3dtx"));
            mFiles.emplace_back("buoy.d3dmesh", fuzz::WriteMetaFile(&mesh, GetMetaClassDescription<D3DMesh>()));
        }
        {
            Font font;
            font.mName = "sign.font";
            font.mHeight = 12.0f;
            font.mGlyphInfo.AddDefaultElement();
            font.mTexturePages.Reallocate(1);
            font.mTexturePages.AddDefaultElement()->CreateSolidColor(Color(1.0f, 1.0f, 1.0f, 1.0f));
            mFiles.emplace_back("sign.font", fuzz::WriteMetaFile(&font, GetMetaClassDescription<Font>()));
        }
        {
            PropertySet set;
            set.SetKeyValue<Handle<D3DMesh>>(Symbol("D3D Mesh"), Handle<D3DMesh>(String("buoy.d3dmesh")));
            set.SetKeyValue<Handle<Font>>(Symbol("Text Font"), Handle<Font>(String("sign.font")));
            mFiles.emplace_back("crate.prop", fuzz::WriteMetaFile(&set, GetMetaClassDescription<PropertySet>()));
        }
        {
            Scene scene;
            scene.SetName("dock.scene");
            auto* info = new Scene::AgentInfo;
            info->mAgentName = "Crate";
            info->mAgentSceneProps.mParentList.push_back(Handle<PropertySet>(String("crate.prop")));
            scene.mAgentList.AddTail(info);
            scene.mAgentMap[info->mAgentName.LowerCaseCopy()] = info;
            mFiles.emplace_back("dock.scene", fuzz::WriteMetaFile(&scene, GetMetaClassDescription<Scene>()));
        }
    }
};

const FixedFiles& Fixed()
{
    static FixedFiles* sFiles = [] {
        fuzz::BeginInput();
        fuzz::EnsureDevice();
        return new FixedFiles;
    }();
    return *sFiles;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const FixedFiles& fixed = Fixed();
    fuzz::MemoryDirectory& files = fuzz::BeginInput();
    for (const auto& [name, bytes] : fixed.mFiles)
        files.Put(name, bytes);
    std::vector<Bytes> parts = fuzz::SplitParts(data, size);
    for (size_t i = 0; i < parts.size() && i < 3; ++i)
        files.Put(kFuzzNames[i], parts[i]);
    fuzz::CacheScope cache;
    {
        // The fixed resources first, so that the cache knows each name's type when the parts
        // name it.
        Handle<K5Texture> texture(String("wood.d3dtx"));
        Handle<D3DMesh> mesh(String("buoy.d3dmesh"));
        Handle<Font> font(String("sign.font"));
        Handle<PropertySet> set(String("crate.prop"));
        Handle<Scene> scene(String("dock.scene"));
        if (!texture.GetPtr() || !mesh.GetPtr() || !font.GetPtr() || !set.GetPtr() || !scene.GetPtr())
            std::abort();

        Handle<D3DMesh> fuzzMesh(String("fuzz.d3dmesh"));
        if (D3DMesh* m = fuzzMesh.GetPtr())
            UseMesh(*m);
        Handle<PropertySet> fuzzSet(String("fuzz.prop"));
        if (PropertySet* s = fuzzSet.GetPtr())
            CheckSet(*s);
        Handle<Scene> fuzzScene(String("fuzz.scene"));
        if (Scene* s = fuzzScene.GetPtr())
            UseScene(*s);
        for (const char* name : {"wood.d3dtx", "buoy.d3dmesh", "sign.font", "crate.prop", "dock.scene"})
            AskAsOtherTypes(name);
        for (const char* name : kFuzzNames)
            AskAsOtherTypes(name);
        PropertySet::ProcessPendingChanges();
    }
    return 0;
}
