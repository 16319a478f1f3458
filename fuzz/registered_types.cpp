// Reads an object of any registered type from the input as a meta stream body: bytes 0 and 1
// (little-endian) pick the type among every type that can make an object and is stored, sorted
// by type name; the rest is the body. The stream lists every type at its current layout.
// The object read is written and read back, then deleted. Textures and fonts read their images
// into the stand-in device, made once. Nothing may crash, hang or read outside its buffers.
#include <cstddef>
#include <cstdint>

#include "FuzzDevice.h"
#include "FuzzEnvironment.h"
#include "FuzzParts.h"
#include "meta/MetaClassDescription.h"
#include "meta/MetaOperations.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::BeginInput();
    fuzz::EnsureDevice();
    const std::vector<MetaClassDescription*>& types = fuzz::StorableTypes();
    if (size < 2 || types.empty())
        return 0;
    fuzz::CacheScope cache;
    MetaClassDescription* type = types[((uint32_t)data[0] | ((uint32_t)data[1] << 8)) % types.size()];

    MetaStream stream;
    fuzz::OpenBody(stream, fuzz::Bytes(data + 2, data + size));
    fuzz::ListAllTypes(stream);
    void* object = type->New();
    if (!object)
        return 0;
    if (Meta::PerformOperation(object, type, nullptr, eMetaOpSerialize, &stream) != eMetaOp_Fail && !stream.Failed())
        fuzz::WriteAndReadBack(object, type);
    type->Delete(object);
    return 0;
}
