// Loads the input through the object cache both as an actor-to-agent map ("fuzz.aam") and as a
// phoneme table ("fuzz.ptable"), walks what was read (the map's keys and parents, each phoneme's
// animation or chore), copies the map and writes both back and reads them again. Nothing may
// crash, hang or read outside its buffers.
#include <cstddef>
#include <cstdint>

#include "FuzzEnvironment.h"
#include "FuzzParts.h"
#include "chore/ActorAgentMapper.h"
#include "chore/PhonemeTable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::MemoryDirectory& files = fuzz::BeginInput();
    files.Put("fuzz.aam", fuzz::Bytes(data, data + size));
    files.Put("fuzz.ptable", fuzz::Bytes(data, data + size));
    fuzz::CacheScope cache;

    Handle<ActorAgentMapper> mapHandle("fuzz.aam");
    if (ActorAgentMapper* map = mapHandle.GetPtr().Get()) {
        Set<Symbol> keys;
        map->mActorAgentMap.GetKeys(keys, true);
        for (Symbol key : keys)
            map->mActorAgentMap.GetKeyOwner(key), map->mActorAgentMap.GetKeyValuePtr(key, true);
        for (const String& actor : map->mActionActors)
            map->mActorAgentMap.GetKeyValuePtr(Symbol(actor), true);
        ActorAgentMapper copy(*map);
        fuzz::WriteAndReadBack(map, GetMetaClassDescription<ActorAgentMapper>());
    }

    Handle<PhonemeTable> tableHandle("fuzz.ptable");
    if (PhonemeTable* table = tableHandle.GetPtr().Get()) {
        for (auto& [phoneme, entry] : table->mAnimations) {
            table->mAnimations.Find(phoneme);
            entry.mAnimation.mhAnim.GetObjectName();
            entry.mAnimation.mhChore.GetObjectName();
        }
        fuzz::WriteAndReadBack(table, GetMetaClassDescription<PhonemeTable>());
    }
    return 0;
}
