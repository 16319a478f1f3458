// Reads a meta stream whose type table may name stored layouts other than the registered ones,
// with the version records those layouts need taken from the input. The first piece is the stream file;
// each further piece is the next ".vers" file the reader asks for, whatever its name. The object
// read is of the type the table lists first (every other type is listed behind the table's own
// entries at its current layout). Nothing may crash, recurse without end or read outside its
// buffers.
#include <cstddef>
#include <cstdint>

#include "FuzzEnvironment.h"
#include "FuzzParts.h"
#include "meta/MetaClassDescription.h"
#include "meta/MetaOperations.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::MemoryDirectory& files = fuzz::BeginInput();
    fuzz::CacheScope cache;
    std::vector<fuzz::Bytes> parts = fuzz::SplitParts(data, size);
    files.Queue("vers", std::vector<fuzz::Bytes>(parts.begin() + 1, parts.end()));

    MetaStream stream;
    if (!fuzz::OpenStream(stream, parts[0]) || stream.mVersions.empty())
        return 0;
    MetaClassDescription* type = MetaClassDescription::FindBySymbol(stream.mVersions[0].mTypeSymbol);
    if (!type || (type->mFlags & MetaFlag_NotSerialized))
        return 0;
    fuzz::ListAllTypes(stream);
    void* object = type->New();
    if (!object)
        return 0;
    Meta::PerformOperation(object, type, nullptr, eMetaOpSerialize, &stream);
    type->Delete(object);
    return 0;
}
