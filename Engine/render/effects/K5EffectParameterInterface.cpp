/*
 * Gives each interface kind its parameter ids, makes interfaces on demand and deletes them when
 * their last counted reference goes. Create fills a table slot the first time a kind is asked for
 * and hands out that same object afterwards; the slot's Ptr owns it.
 */
#include "render/effects/K5EffectParameterInterface.h"

#include "render/effects/K5EffectInterfaces.h"

namespace {

using effect_parameters::Ids;
constexpr uint64_t IdRange(int first, int last) { return Ids(first, last); }

// Indexed by Kind, so the rows must keep the enum's order. No id is in two rows, and ids 40-49 and
// 60 belong to no kind.
constexpr uint64_t kKindMasks[K5EffectParameterInterface::kKindCount] = {
    IdRange(23, 29) | IdRange(31, 32),  // matrices
    IdRange(61, 61),                    // skinning
    IdRange(50, 54),                    // material
    IdRange(30, 30) | IdRange(33, 39),  // textures
    IdRange(0, 22),                     // lights
    IdRange(55, 59),                    // after effect
    IdRange(62, 63),                    // debug
};

} // namespace

// Only a release can delete: the first Ptr raises the count from 0 to 1, and the step back to 0
// frees the object. The count is a plain integer, without atomic updates.
void K5EffectParameterInterface::ModifyRefCount(K5EffectParameterInterface* target, int delta)
{
    target->mRefCount += delta;
    if (delta < 0 && target->mRefCount <= 0)
        delete target;
}

uint64_t K5EffectParameterInterface::GetKindMask(int kind)
{
    return kind >= 0 && kind < kKindCount ? kKindMasks[kind] : 0;
}

K5EffectParameterInterface* K5EffectParameterInterface::Create(K5EffectInterfaceTable& table, int kind)
{
    if (kind < 0 || kind >= kKindCount)
        return nullptr;
    Ptr<K5EffectParameterInterface>& slot = table.mInterfaces[kind];
    // A filled slot is returned as it is, with the values and serial it holds. The range test
    // above leaves kDebug as the only kind that reaches the default case.
    if (!slot) {
        switch (kind) {
        case kMatrices: slot = new K5EffectMatricesInterface(); break;
        case kSkinning: slot = new K5EffectSkinningInterface(); break;
        case kMaterial: slot = new K5EffectMaterialInterface(); break;
        case kTextures: slot = new K5EffectTexturesInterface(); break;
        case kLights: slot = new K5EffectLightsInterface(); break;
        case kAfterEffect: slot = new K5EffectAfterEffectInterface(); break;
        default: slot = new K5EffectDebugInterface(); break;
        }
    }
    return slot;
}
