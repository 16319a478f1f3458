#pragma once
// What every fuzz target sets up once per process, and what it makes fresh for each input:
// - a console that keeps its lines in its ring and echoes nothing, so logging runs without
//   flooding the fuzzer's output (QV_FUZZ_ECHO set in the environment echoes it, line by line);
// - the file system, whose game-data folder and only search-list entry is a MemoryDirectory;
// - the registry of every engine type (InitializeAllTypes) and of every type they hold;
// - per input (CacheScope), a new object cache with the game-logic set, torn down afterwards so
//   that no entry, runtime set or stored layout of one input reaches the next.
#include <cstdint>
#include <vector>

#include "MemoryDirectory.h"
#include "meta/stream/MetaStream.h"

class MetaClassDescription;
class ObjCacheMgr;

namespace fuzz {

// Sets up console, file system and type registry on the first call; answers the directory,
// emptied for the new input.
MemoryDirectory& BeginInput();

// Every registered description that can make an object (New answers one) and is stored, sorted
// by type name.
const std::vector<MetaClassDescription*>& StorableTypes();

// The stream reads the bytes as a whole meta stream file (magic, type table, body); false when
// the header is refused.
bool OpenStream(MetaStream& stream, const std::vector<uint8_t>& file);
// The stream reads the bytes as a body without a header.
void OpenBody(MetaStream& stream, const std::vector<uint8_t>& body);
// Lists every registered type at its current layout behind the entries the stream has.
void ListAllTypes(MetaStream& stream);

// Writes an object member-wise into a new stream and reads it back into a new object of the
// type, as a save and a load would; the copy is deleted again.
void WriteAndReadBack(void* object, MetaClassDescription* type);

class CacheScope {
public:
    CacheScope();
    ~CacheScope();
    CacheScope(const CacheScope&) = delete;
    CacheScope& operator=(const CacheScope&) = delete;

private:
    ObjCacheMgr* mpCache = nullptr;
};

} // namespace fuzz
