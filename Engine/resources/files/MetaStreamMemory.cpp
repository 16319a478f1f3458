/*
 * Builds a complete stream file in memory. Begin gives the stream an empty body, a serializer
 * fills it, and Build hands it to BuildOutput, so the calls must come in that order. Finish then
 * takes the bytes out, and Write runs the whole sequence around one callback.
 */
#include "resources/files/MetaStreamMemory.h"

#include "meta/MetaOperations.h"
#include "resources/files/FileMemory.h"

namespace MetaStreamMemory {

void Begin(MetaStream& s, bool blocked)
{
    if (s.IsReading())
        s.mMode = eMetaStream_Write;
    s.mbBlocked = blocked;
    if (blocked) {
        s.mBlockSize = 256;
        s.mCipherPeriod = 8;
        s.mPlainPeriod = 24;
    }
    s.mpFile = new FileMemory;
}

bool Build(MetaStream& s)
{
    FileInterface* body = s.mpFile;
    if (!body) {
        s.SetFailed();
        return false;
    }
    // The current position is taken as the length, so the serializer must leave the body at its
    // end.
    const int32_t length = int32_t(body->GetPosition());
    body->Seek(0, FileInterface::kSeekStart);
    s.mpFile = nullptr;
    const bool built = s.BuildOutput(body, length);
    delete body;
    return built;
}

bool Finish(MetaStream& s, std::vector<uint8_t>& out)
{
    const bool built = Build(s);
    out = s.GetWrittenBytes();
    s.ReleaseWrittenBytes();
    return built;
}

bool Write(const std::function<bool(MetaStream&)>& writeBody, std::vector<uint8_t>& out, bool blocked)
{
    MetaStream s;
    Begin(s, blocked);
    const bool written = writeBody(s);
    // Finish stands first so that it runs even when writeBody failed.
    return Finish(s, out) && written;
}

bool WriteObject(void* object, MetaClassDescription* type, std::vector<uint8_t>& out, bool blocked)
{
    return Write([&](MetaStream& s) { return Meta::PerformOperation(object, type, nullptr, eMetaOpSerialize, &s) == eMetaOp_Succeed; },
                 out, blocked);
}

} // namespace MetaStreamMemory
