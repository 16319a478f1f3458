#pragma once
// K5Effect: one created effect, made from the compiled data of an effect binary. Every effect is
// in one global list in creation order and leaves it when destroyed. The effect keeps its name,
// the technique it runs, the serials of the parameter interfaces it last applied, the vertex
// streams its first four passes read and the set of engine parameter ids it has. Setting
// parameters and running passes are the operations of an implementation (K5D3DXEffect).
//
// The static lifecycle is what the render device drives: the system is made ready and every
// effect registered at device creation, the effects are dropped before a reset, and everything
// goes at shutdown. Each step writes its name to the call journal.
#include <cstdint>

#include "core/container/LinkedList.h"
#include "core/math/Vector3.h"
#include "core/string/String.h"
#include "core/string/Symbol.h"
#include "platform/d3d/D3DTypes.h"
#include "platform/d3dx/D3DXMath.h"

class K5EffectInstance;
class K5Texture;
// The parameter interfaces bound for one draw, by kind, with their serials
// (K5EffectParameterInterface.h).
struct K5EffectInterfaceTable;

class K5Effect : public ListNode<K5Effect, 0> {
public:
    static constexpr int kInterfaceKinds = 7;
    static constexpr int kPassStreamMasks = 4;

    // Appended to the global list.
    K5Effect(const String& name, const String& sourceFile);
    // Leaves the global list.
    virtual ~K5Effect();
    K5Effect(const K5Effect&) = delete;
    K5Effect& operator=(const K5Effect&) = delete;

    // ---- Implementation slots ----
    virtual bool SetFloat(int id, float value) = 0;
    virtual bool SetVector(int id, const os::d3dx::D3DXVECTOR4& value) = 0;
    virtual bool SetMatrix(int id, const os::d3dx::D3DXMATRIX& value) = 0;
    virtual bool SetMatrixArray(int id, int count, const os::d3dx::D3DXMATRIX* values) = 0;
    virtual bool SetTexture(int id, K5Texture* texture) = 0;
    // Address modes of the sampler of a texture parameter: wrap or clamp.
    virtual bool SetSamplerWrap(int id, bool wrapU, bool wrapV) = 0;
    // Passes of the technique; 0 for a technique the effect does not have.
    virtual int GetNumPasses(const String& technique) = 0;
    // Selects the technique and begins; the number of passes, 0 on failure.
    virtual int Begin(const String& technique) = 0;
    virtual void End() = 0;
    // The effect's own pass begin (BeginPass below adds the vertex declaration).
    virtual void BeginEffectPass(int pass) = 0;
    virtual void EndPass() = 0;
    virtual void CommitChanges() = 0;
    // Whether the device can run the technique.
    virtual bool ValidateTechnique(const String& technique) = 0;
    // Sets the bit of every parameter id the effect has.
    virtual void CollectUsedParameters(uint64_t& mask) = 0;
    // The vertex-shader function of a pass; null when the technique or pass has none.
    virtual const os::d3d::DWORD* GetPassVertexShader(const String& technique, int pass) = 0;

    // ---- Common operations ----
    // Stores the name of the technique to run; always true.
    bool SetTechnique(const String& name);
    // Whether the effect has a parameter of the interface kind; object-only asks count only the
    // object-bound kinds (matrices, skinning).
    bool UsesInterface(int kind, bool objectOnly) const;
    // Sets, kind by kind, the table's interfaces that the effect uses and whose serial differs
    // from the one it last applied for that kind; true when any was set.
    bool ApplyParameters(K5EffectInterfaceTable* table, bool objectOnly);
    // The pass, then for pass 0 the vertex declaration of pass 0's streams, which serves every
    // pass.
    void BeginPass(int pass);
    // Render targets 0-5 bind texture ids 40-45, target 6 id 47, the temporary target 10 id 46;
    // any other target does nothing and answers false.
    bool SetRenderTargetTexture(int target, K5Texture* texture);
    // Texture ids 33-47 set to none.
    void ClearTextures();
    bool SetVector3(int id, const Vector3& v, float w);
    // Effects that draw the post-effect targets, and the glow and simple effects, keep their
    // technique whatever the quality path chooses.
    bool IsFixedTechnique() const;
    void ClearBoundSerials();

    const Symbol& GetSymbol() const { return mSymbol; }
    const String& GetName() const { return mName; }
    const String& GetSourceFile() const { return mSourceFile; }
    const String& GetTechnique() const { return mTechnique; }
    const String& GetDefaultTechnique() const { return mDefaultTechnique; }
    const String& GetPassName() const { return mPassName; }
    uint32_t GetFeatureBits() const { return mFeatureBits; }
    void SetFeatureBits(uint32_t bits) { mFeatureBits = bits; }
    uint32_t GetStreamMask(int pass) const { return pass >= 0 && pass < kPassStreamMasks ? mStreamMasks[pass] : 0; }
    uint64_t GetUsedParameters() const { return mUsedParameters; }
    uint32_t GetBoundSerial(int kind) const { return kind >= 0 && kind < kInterfaceKinds ? mBoundSerials[kind] : 0; }

    // ---- The global effect list ----
    static LinkedList<K5Effect, 0>& GetList();
    static int GetCount();

    // ---- Lifecycle (the render device's steps) ----
    // The effect system becomes ready and the parameter names are set up.
    static void InitializeSystem();
    // Registers every effect once; true once the whole registration succeeded.
    static bool LoadAll();
    // Before a reset: every effect is deleted, every instance keeps its place without an
    // effect, and the system is neither ready nor loaded.
    static void ReleaseDeviceObjects();
    // At shutdown: every effect is deleted.
    static void ReleaseAll();
    // At shutdown: instances, effects and the macro list go, then the state manager.
    static void ShutdownSystem();
    static bool IsSystemReady();
    static bool IsLoaded();
    // Whether any effect, instance or the state manager still exists.
    static bool HasLiveObjects();

    // The registered variant of that name, loading it when it is missing or lost its effect
    // with the device: through its light variant with a light mask, else as a base variant.
    // `name` must be the symbol of GetEffectVariantName(flags, lightMask).
    static K5EffectInstance* FindOrLoadVariant(const Symbol& name, uint32_t flags, uint32_t lightMask);

protected:
    String mName;
    Symbol mSymbol;
    String mSourceFile;
    String mTechnique;
    uint32_t mBoundSerials[kInterfaceKinds] = {};
    String mDefaultTechnique;
    String mPassName;
    uint32_t mFeatureBits = 0;
    uint32_t mStreamMasks[kPassStreamMasks] = {};
    uint64_t mUsedParameters = 0;
};
