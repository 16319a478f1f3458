// Loads the input as an effect binary through the object cache (a fresh cache per input), as
// registration loads "<name>.k5fxb": members, entries, and from every platform-0 entry an effect
// made on the device. Every technique of a made effect is begun and every pass of it run.
// Nothing may crash, leak or read outside its buffers.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzDevice.h"
#include "FuzzEnvironment.h"
#include "platform/d3dx/D3DXEffectFile.h"
#include "render/effects/EffectRegistry.h"
#include "render/effects/K5D3DXEffect.h"
#include "render/effects/K5EffectBinary.h"
#include "resources/cache/Handle.h"

namespace {

// Begins each technique the payload names and runs its passes.
void RunTechniques(K5D3DXEffect& effect, const K5EffectBinary::Entry& entry)
{
    os::d3dx::EffectData data;
    std::string reason;
    if (!os::d3dx::ReadEffectPayload(entry.mData.data(), entry.mData.size(), &data, &reason))
        return;
    for (const os::d3dx::EffectTechniqueData& technique : data.techniques) {
        const String name(technique.name.c_str());
        effect.ValidateTechnique(name);
        const int passes = effect.Begin(name);
        for (int pass = 0; pass < passes; ++pass) {
            effect.BeginPass(pass);
            effect.CommitChanges();
            effect.EndPass();
        }
        if (passes > 0)
            effect.End();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::MemoryDirectory& files = fuzz::BeginInput();
    fuzz::EnsureDevice();
    InitEffectSystem();
    files.Put("fuzz.k5fxb", std::vector<uint8_t>(data, data + size));
    fuzz::CacheScope cache;
    {
        Handle<K5EffectBinary> handle(String("fuzz.k5fxb"));
        if (K5EffectBinary* binary = handle.GetPtr()) {
            using Entries = LinkedList<K5EffectBinary::Entry, 0>;
            for (K5EffectBinary::Entry* entry = binary->GetEntries().GetHead(); entry; entry = Entries::Next(entry)) {
                if (entry->mPlatform != K5EffectBinary::kPlatformPC)
                    continue;
                if (K5D3DXEffect* effect = K5EffectBinary::CreateEffect(binary->mEffectName, *binary, *entry)) {
                    RunTechniques(*effect, *entry);
                    delete effect;
                }
            }
        }
    }
    return 0;
}
