#include "MetaFileWriter.h"

#include <cstdlib>

#include "meta/MetaOperations.h"
#include "meta/stream/MetaStream.h"
#include "resources/files/FileMemory.h"

namespace fuzz {

std::vector<uint8_t> WriteMetaFile(void* object, MetaClassDescription* type)
{
    MetaStream s;
    s.mMode = eMetaStream_Write;
    auto* body = new FileMemory;
    s.mpFile = body;
    Meta::PerformOperation(object, type, nullptr, eMetaOpSerialize, &s);
    const int length = body->GetPosition();
    body->Seek(0, FileInterface::kSeekStart);
    s.mpFile = nullptr;
    FileMemory file;
    s.WriteHeaderAndBody(&file, body, length);
    delete body;
    std::vector<uint8_t> bytes(size_t(file.GetSize()));
    file.Seek(0, FileInterface::kSeekStart);
    if (!bytes.empty() && file.Read(bytes.data(), int(bytes.size())) != int(bytes.size()))
        std::abort();
    return bytes;
}

} // namespace fuzz
