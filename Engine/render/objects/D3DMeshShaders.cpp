// The shader choice of a mesh's triangle sets: the effect road's variant or the plain road's
// vertex and pixel shader pair, and which effect draws a set in each pass.
#include "core/console/ConsoleBase.h"
#include "render/device/K5Texture.h"
#include "render/device/RenderDevice.h"
#include "render/device/RenderSettings.h"
#include "render/effects/EffectRegistry.h"
#include "render/effects/EffectVariants.h"
#include "render/effects/K5Effect.h"
#include "render/effects/K5EffectInstance.h"
#include "render/objects/D3DMesh.h"

namespace {

// A slot counts when it names a texture whose entry has not failed to load; nothing is loaded.
bool IsPresent(const Handle<K5Texture>& map) { return !map.IsEmpty() && !map.IsLoadFailed(); }

// Both names point at string literals, so a pair can be copied and returned by value and owns
// nothing.
struct ShaderPair {
    const char* vertex;
    const char* pixel;
};

// The order of the tests differs between the two branches. A deformable mesh looks at the outline
// first, so a set with outline size 0 and environment lighting gets CartoonDeformNoOutline. A
// static mesh looks at the lighting first, so the same set gets CartoonEnv with the Cartoon pixel
// shader.
ShaderPair ToonPair(const D3DMesh& mesh, const D3DMesh::TriangleSet& set)
{
    const bool outline = set.mToonOutlineSize != 0.0f;
    if (mesh.mbDeformable) {
        if (!outline)
            return {"CartoonDeformNoOutline", "CartoonNoOutline"};
        if (set.mToonEnvLighting)
            return {"CartoonDeformEnv", "Cartoon"};
        return {"CartoonDeform", "Cartoon"};
    }
    if (set.mToonEnvLighting)
        return {"CartoonEnv", "Cartoon"};
    if (outline)
        return {"Cartoon", "Cartoon"};
    return {"CartoonNoOutline", "CartoonNoOutline"};
}

// Deformable meshes use no light maps.
ShaderPair DeformablePair(const D3DMesh& mesh, bool env, bool bump)
{
    // Low quality is tested first, so it overrides both maps.
    if (mesh.mbLowQualityRender)
        return {"SimpleDeform", "Simple"};
    // The plain road has no pair for both maps together: with an environment map and a bump map
    // the set draws as Env and the bump map plays no part.
    if (env)
        return {"EnvDeform", "Env"};
    if (bump)
        return {"BumpDeform", "Bump"};
    return {"SimpleDeform", "Simple"};
}

// Static sets draw with a vertex and pixel shader of one name.
const char* StaticShader(const D3DMesh& mesh, const D3DMesh::TriangleSet& set, bool env, bool bump, bool lightmap)
{
    // Low quality drops the environment and bump maps but keeps the light map.
    if (mesh.mbLowQualityRender)
        return lightmap ? "Lightmap" : "Simple";
    if (env)
        return lightmap ? "EnvLightmap" : "Env";
    if (bump && set.mbBumpEffectsSpecular)
        return lightmap ? "BumpLightmap" : "Bump";
    if (bump)
        return lightmap ? "BumpDiffuseLightmap" : "BumpDiffuse";
    return lightmap ? "Lightmap" : "Simple";
}

// Kind 2 picks the glow effect and every other kind the ScenePreZ one, so callers must filter
// first; the two callers here pass only 2 and 6. The symbols are built once, on the first call,
// while the effect itself is looked up each time.
K5EffectInstance* FindPassEffect(int kind, bool deformable)
{
    static const Symbol kGlow("SceneGlow");
    static const Symbol kGlowDeformable("SceneGlow_Deformable");
    static const Symbol kPreZ("ScenePreZ");
    static const Symbol kPreZDeformable("ScenePreZ_Deformable");
    if (kind == 2)
        return FindEffectInstance(deformable ? kGlowDeformable : kGlow);
    return FindEffectInstance(deformable ? kPreZDeformable : kPreZ);
}

} // namespace

// Decides between the two roads and records the result in mbUseEffect. Toon sets take the plain
// road even under the new rendering system. mbLowQualityRender must be current before the call,
// because the plain road's helpers read it.
void D3DMesh::ChooseShaders(TriangleSet& set)
{
    // A present map is not enough: a reflectivity of 0.01 or less turns the environment map off on
    // both roads.
    const bool env = IsPresent(set.mhEnvMap) && set.mfReflectivity > 0.01f;
    const bool bump = IsPresent(set.mhBumpMap);
    const bool lightmap = IsPresent(set.mhLightMap);
    const bool toon = IsPresent(set.mhToonLightQuantized) || set.mbToonRendering;

    if (!toon && RenderDevice::IsNewRenderingSystem() && RenderSettings::Get().mbNewRenderingSystemSupported) {
        // Unlike the plain road, the flags combine: a deformable mesh with bump and environment
        // maps asks for skinning, bump and environment in one variant. The name and the load below
        // must be given the same flags.
        uint32_t flags = 0;
        if (mbDeformable)
            flags |= kEffectSkinning;
        if (bump)
            flags |= kEffectBumpMap;
        if (set.GetSpecularColorMap())
            flags |= kEffectSpecularMap;
        if (lightmap)
            flags |= kEffectLightMap;
        if (env)
            flags |= kEffectEnvMap;
        if (set.GetAmbientMap())
            flags |= kEffectAmbientMap;
        const Symbol name(GetEffectVariantName(flags, 0));
        K5EffectInstance* instance = K5Effect::FindOrLoadVariant(name, flags, 0);
        if (!instance) {
            // Only the flag changes when no variant is found; the set's instance, variant name and
            // plain shader names keep what they held.
            set.mbUseEffect = false;
            return;
        }
        set.mpEffectInstance = instance;
        set.mEffectVariantName = name;
        set.mbUseEffect = true;
        // Light variants held by the instance are dropped here, and GetLightVariant has them
        // resolved again before it looks one up.
        instance->ClearLightVariants();
        int path = 0, level = 0;
        RenderDevice::GetCurQualityLevel(path, level);
        SetEffectTechnique(instance, path, level);
        return;
    }

    set.mbUseEffect = false;
    ShaderPair pair;
    if (toon) {
        pair = ToonPair(*this, set);
    } else if (mbDeformable) {
        pair = DeformablePair(*this, env, bump);
    } else {
        const char* name = StaticShader(*this, set, env, bump, lightmap);
        pair = {name, name};
    }
    set.SetVertexShader(pair.vertex);
    set.SetPixelShader(pair.pixel);
}

void D3DMesh::UpdateShaders()
{
    const RenderSettings& rs = RenderSettings::Get();
    const bool newSystem = RenderDevice::IsNewRenderingSystem();
    const bool lowQuality = rs.mbLowQualityRender || rs.mbForcedLowQuality;
    if (newSystem == mbShadersForNewRenderingSystem && lowQuality == mbLowQualityRender)
        return;
    // Both states are stored before the loop because ChooseShaders reads mbLowQualityRender
    // through its helpers. They also make the next call return early until one of the settings
    // changes again.
    mbShadersForNewRenderingSystem = newSystem;
    mbLowQualityRender = lowQuality;
    ConsoleOut() << "Updating shaders: " << mName << "\n";
    for (TriangleSet& set : mTriangleSets)
        ChooseShaders(set);
}

// Kinds 2 and 6 use effects shared by all sets, whatever the material; the other kinds use the
// set's own instance, which may be null.
K5EffectInstance* D3DMesh::TriangleSet::GetEffectForPass(int kind, bool deformable) const
{
    if (kind == 2 || kind == 6)
        return FindPassEffect(kind, deformable);
    return mpEffectInstance;
}

K5EffectInstance* D3DMesh::TriangleSet::GetLightVariant(int kind, bool deformable, uint32_t lightMask) const
{
    if (kind == 2 || kind == 6)
        return FindPassEffect(kind, deformable);
    // Tested after the shared passes, so a set without its own effect still gets one for kinds 2
    // and 6.
    if (!mpEffectInstance)
        return nullptr;
    mpEffectInstance->ResolveLightVariants();
    K5EffectInstance* variant = mpEffectInstance->GetLightVariant(lightMask);
    // A mask without a variant falls back to the base instance, so null comes back only when the
    // set has no instance at all.
    return variant ? variant : mpEffectInstance;
}

// A blended set with glow intensity 0.5 is drawn in kinds 1, 2 and 4, but not in 5 or in the kinds
// that fall to the default. Forcing transparency moves an opaque set from the default kinds to
// kind 1.
bool D3DMesh::TriangleSet::IsDrawnInPass(int kind, bool forceTransparent) const
{
    const bool transparent = forceTransparent || mAlphaMode != RenderDevice::kBlendNormal;
    switch (kind) {
    case 2:
    case 4:
        return mGlowIntensity > 0.0f;
    case 5:
        return mGlowIntensity > 0.0f && !transparent;
    case 1:
        return transparent;
    default:
        return !transparent;
    }
}

// The instance and its name change together or not at all: a failed load returns false and leaves
// the earlier pair in place.
bool D3DMesh::TriangleSet::SetEffectVariant(const Symbol& name, uint32_t flags)
{
    K5EffectInstance* instance = K5Effect::FindOrLoadVariant(name, flags, 0);
    if (!instance)
        return false;
    mpEffectInstance = instance;
    mEffectVariantName = name;
    return true;
}
