/*
 * Holds what effects share regardless of the library behind them: the global list, the choice of
 * parameters to apply for a draw, and the lifecycle steps. For a draw, ApplyParameters compares
 * the bound interfaces with the effect's used-parameter mask and last serials, and the interfaces
 * then set their values on the effect. The lifecycle functions journal their name first and then
 * hand the work to the effect registry.
 */
#include "render/effects/K5Effect.h"

#include "render/device/RenderDeviceInternal.h"
#include "render/device/VertexDeclarations.h"
#include "render/effects/EffectParameterNames.h"
#include "render/effects/EffectRegistry.h"
#include "render/effects/EffectVariants.h"
#include "render/effects/K5EffectInstance.h"
#include "render/effects/K5EffectParameterInterface.h"
#include "render/effects/K5EffectStateManager.h"

namespace {
void JournalEffectStep(const char* step) { render_device::JournalStep(step); }
} // namespace

K5Effect::K5Effect(const String& name, const String& sourceFile)
    : mName(name), mSymbol(name), mSourceFile(sourceFile), mDefaultTechnique("DefaultTechnique"), mPassName("p0")
{
    GetList().AddTail(this);
}

K5Effect::~K5Effect() { GetList().Remove(this); }

LinkedList<K5Effect, 0>& K5Effect::GetList()
{
    // Made on first use, so the list exists before the first effect adds itself, whenever that
    // happens.
    static LinkedList<K5Effect, 0> list;
    return list;
}

int K5Effect::GetCount() { return GetList().GetCount(); }

bool K5Effect::SetTechnique(const String& name)
{
    // The name is not checked here; an unknown technique shows up only when it is begun, validated
    // or asked for its passes.
    mTechnique = name;
    return true;
}

bool K5Effect::UsesInterface(int kind, bool objectOnly) const
{
    if (objectOnly && !K5EffectParameterInterface::IsObjectBound(kind))
        return false;
    // One parameter of the kind is enough for the whole interface to count as used.
    return (mUsedParameters & K5EffectParameterInterface::GetKindMask(kind)) != 0;
}

bool K5Effect::ApplyParameters(K5EffectInterfaceTable* table, bool objectOnly)
{
    if (!table)
        return false;
    bool applied = false;
    for (int kind = 0; kind < kInterfaceKinds; ++kind) {
        K5EffectParameterInterface* parameters = table->mInterfaces[kind];
        if (!parameters || !UsesInterface(kind, objectOnly))
            continue;
        // The same inputs as last applied: the effect still holds their values.
        if (parameters->GetSerial() == mBoundSerials[kind])
            continue;
        parameters->SetValues(this, mUsedParameters);
        mBoundSerials[kind] = parameters->GetSerial();
        applied = true;
    }
    return applied;
}

void K5Effect::BeginPass(int pass)
{
    BeginEffectPass(pass);
    if (pass == 0)
        SetVertexDeclarationForMask(mStreamMasks[0]);
}

bool K5Effect::SetRenderTargetTexture(int target, K5Texture* texture)
{
    int id;
    // Target 2 becomes texture id 42. Targets 6 and 10 fall outside the run and are mapped one by
    // one.
    if (target >= 0 && target <= 5)
        id = 40 + target;
    else if (target == 6)
        id = 47;
    else if (target == 10)
        id = 46;
    else
        return false;
    return SetTexture(id, texture);
}

void K5Effect::ClearTextures()
{
    // Covers the whole id range; ids the effect does not declare are refused by SetTexture, and
    // that answer is ignored.
    for (int id = kFirstTextureParameter; id <= kLastTextureParameter; ++id)
        SetTexture(id, nullptr);
}

bool K5Effect::SetVector3(int id, const Vector3& v, float w)
{
    os::d3dx::D3DXVECTOR4 value;
    value.x = v.x;
    value.y = v.y;
    value.z = v.z;
    value.w = w;
    return SetVector(id, value);
}

bool K5Effect::IsFixedTechnique() const
{
    // The names are matched as substrings, so any effect with "Simple" or "SceneGlow" somewhere in
    // its name keeps its technique.
    return (mUsedParameters & kPostEffectTextureParameters) != 0 || mName.find("SceneGlow") != String::npos ||
           mName.find("Simple") != String::npos;
}

void K5Effect::ClearBoundSerials()
{
    // After this, the next ApplyParameters sets every used interface whose serial is not 0, even
    // if its inputs have not changed.
    for (uint32_t& serial : mBoundSerials)
        serial = 0;
}

K5EffectInstance* K5Effect::FindOrLoadVariant(const Symbol& name, uint32_t flags, uint32_t lightMask)
{
    K5EffectInstance* instance = FindEffectInstance(name);
    // An instance can outlive its effect across a device reset, so finding one is not enough.
    if (instance && instance->GetEffect())
        return instance;
    if (lightMask != 0)
        LoadEffectVariant(flags, lightMask);
    else
        LoadBaseVariant(flags);
    // The loaders' results are not looked at; the second search decides. The answer may be null or
    // an instance still without an effect, so callers must check both.
    instance = FindEffectInstance(name);
    return instance;
}

void K5Effect::InitializeSystem()
{
    JournalEffectStep("K5Effect::InitializeSystem");
    InitEffectSystem();
}

bool K5Effect::LoadAll()
{
    JournalEffectStep("K5Effect::LoadAll");
    return LoadAllEffects();
}

void K5Effect::ReleaseDeviceObjects()
{
    JournalEffectStep("K5Effect::ReleaseDeviceObjects");
    ReleaseEffectsForDeviceReset();
}

void K5Effect::ReleaseAll()
{
    JournalEffectStep("K5Effect::ReleaseAll");
    DeleteAllEffects();
}

void K5Effect::ShutdownSystem()
{
    JournalEffectStep("K5Effect::ShutdownSystem");
    ShutdownEffectSystem();
    ReleaseEffectStateManager();
}

bool K5Effect::IsSystemReady() { return IsEffectSystemReady(); }
bool K5Effect::IsLoaded() { return AreEffectsRegistered(); }

bool K5Effect::HasLiveObjects()
{
    return !GetList().IsEmpty() || !GetEffectInstanceList().IsEmpty() || HasEffectStateManager();
}
