#include "support/MetaStreamHarness.h"

namespace test {

FileMemory* MakeMemoryFile(const std::vector<uint8_t>& bytes)
{
    auto* f = new FileMemory;
    if (!bytes.empty())
        f->Write(bytes.data(), (int)bytes.size());
    f->Seek(0, 0);
    return f;
}

std::vector<uint8_t> WriteStream(const std::function<void(MetaStream&)>& writeBody, bool blocked)
{
    MetaStream s;
    s.mMode = eMetaStream_Write;
    s.mbBlocked = blocked;
    if (blocked) {
        s.mBlockSize = 256;
        s.mCipherPeriod = 8;
        s.mPlainPeriod = 24;
    }
    auto* body = new FileMemory;
    s.mpFile = body;
    writeBody(s);
    int length = body->GetPosition();
    body->Seek(0, 0);
    s.mpFile = nullptr;
    FileMemory target;
    s.WriteHeaderAndBody(&target, body, length);
    delete body;
    std::vector<uint8_t> out((size_t)target.GetSize());
    target.Seek(0, 0);
    if (!out.empty())
        target.Read(out.data(), (int)out.size());
    return out;
}

bool OpenForRead(MetaStream& stream, const std::vector<uint8_t>& bytes)
{
    stream.mMode = eMetaStream_Read;
    stream.mpFile = MakeMemoryFile(bytes);
    return stream.ReadHeader(0);
}

} // namespace test
