#include "MetaFileWriter.h"

#include "resources/files/MetaStreamMemory.h"

namespace fuzz {

std::vector<uint8_t> WriteMetaFile(void* object, MetaClassDescription* type)
{
    // Seeds and fixtures take the plain form, whatever the serializer answered.
    std::vector<uint8_t> bytes;
    MetaStreamMemory::WriteObject(object, type, bytes, false);
    return bytes;
}

} // namespace fuzz
