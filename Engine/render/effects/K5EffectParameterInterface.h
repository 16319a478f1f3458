#pragma once
// K5EffectParameterInterface: one of the seven kinds of parameter source an effect is filled from
// for a draw (matrices, skinning, material, textures, lights, after effect, debug). An interface
// holds the values of one draw that the effect will use, gathered from the draw's parameter block
// by the render objects, and a serial of what it holds; applying it sets the effect's parameters.
// Effects remember the serial they applied last per kind and skip an interface whose serial has
// not changed.
//
// Interfaces are shared through counted Ptr: the count starts at 0 and the release that brings
// it back to 0 deletes the interface. The seven kinds are in K5EffectInterfaces.h.
//
// Serials are CRC-32s (start value 0) of a byte image written field by field (SerialImage), never
// of an object's memory, so padding and pointer layout do not enter them.
//
// K5EffectInterfaceTable: the interfaces bound for one triangle set, one slot per kind, with the
// serial each had when it was bound. Copies share the interfaces (counts adjusted).
#include <cstdint>

#include "core/container/Ptr.h"
#include "render/effects/SerialImage.h"

class K5Effect;
struct K5EffectInterfaceTable;

// Named sets of parameter ids that the interfaces test the used mask against.
namespace effect_parameters {
constexpr uint64_t Ids(int first, int last)
{
    uint64_t mask = 0;
    for (int id = first; id <= last; ++id)
        mask |= 1ull << id;
    return mask;
}
constexpr uint64_t Id(int id) { return 1ull << id; }
constexpr uint64_t kLight0 = Ids(0, 5);
constexpr uint64_t kLight1 = Ids(6, 11);
constexpr uint64_t kLights01 = Ids(0, 11);
constexpr uint64_t kLight2 = Ids(12, 17);
constexpr uint64_t kMaterialSpecular = Ids(50, 52);
constexpr uint64_t kDepthOfField = Ids(55, 58);
constexpr uint64_t kEnvironmentAxes = Ids(31, 32);
constexpr uint64_t kPostEffectTextures = Ids(40, 47);
constexpr uint64_t kAll = ~0ull;
} // namespace effect_parameters

class K5EffectParameterInterface {
public:
    enum Kind : int {
        kMatrices = 0,
        kSkinning = 1,
        kMaterial = 2,
        kTextures = 3,
        kLights = 4,
        kAfterEffect = 5,
        kDebug = 6,
        kKindCount = 7,
    };

    // The kind is the one of the seven an interface of K5EffectInterfaces.h is; -1 for any other.
    explicit K5EffectParameterInterface(int kind = -1) : mKind(kind) {}
    K5EffectParameterInterface(const K5EffectParameterInterface&) = delete;
    K5EffectParameterInterface& operator=(const K5EffectParameterInterface&) = delete;
    virtual ~K5EffectParameterInterface() = default;

    // Sets the effect's parameters of the used mask from the gathered values.
    virtual void SetValues(K5Effect* effect, uint64_t usedMask) = 0;

    int GetKind() const { return mKind; }
    uint32_t GetSerial() const { return mSerial; }
    int32_t GetRefCount() const { return mRefCount; }

    // The Ptr hook: +1 or -1; the release to 0 deletes the interface.
    static void ModifyRefCount(K5EffectParameterInterface* target, int delta);

    // The parameter ids each kind sets (0 outside 0-6), and whether the kind belongs to the
    // object rather than to one triangle set (matrices and skinning).
    static uint64_t GetKindMask(int kind);
    static bool IsObjectBound(int kind) { return kind == kMatrices || kind == kSkinning; }

    // The table's interface of the kind, made and stored (counted) when the slot is empty; any
    // kind outside 0-6 answers null.
    static K5EffectParameterInterface* Create(K5EffectInterfaceTable& table, int kind);

protected:
    // The serial of the image the values were written into; the memo keeps the image of the last
    // gather, so that an unchanged one keeps its serial without a new CRC.
    template <uint32_t N>
    void TakeSerial(const SerialImage& image, SerialImage::MemoOf<N>& memo)
    {
        mSerial = image.ComputeSerial(memo);
    }

    int32_t mRefCount = 0;
    uint32_t mSerial = 0;

private:
    int mKind;
};

QV_PTR_REFCOUNT_HOOK(K5EffectParameterInterface, K5EffectParameterInterface::ModifyRefCount);

struct K5EffectInterfaceTable {
    Ptr<K5EffectParameterInterface> mInterfaces[K5EffectParameterInterface::kKindCount];
    uint32_t mSerials[K5EffectParameterInterface::kKindCount] = {};
};
