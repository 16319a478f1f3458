/*
 * Decides whether a keyframed track may be read directly and supplies the scalar reads for that
 * path.
 */
#include "anim/KeyframedValue.h"

#include "meta/stream/SerializedVersionInfo.h"

namespace KeyframedRead {

bool StreamHasCurrentLayout(MetaStream& stream, MetaClassDescription* pDesc)
{
    MetaStream::VersionEntry* entry = stream.FindVersion(pDesc);
    // A type absent from the table counts as not current, which sends the caller to the
    // member-wise read.
    return entry && entry->mVersionCrc == pDesc->GetSerializedVersionInfo()->mVersionCrc;
}

bool Int(MetaStream& stream, int32_t& value)
{
    uint8_t b[4];
    if (stream.ReadData(b, 4) != 4)
        return false;
    // Assembled by shifts, so host byte order does not matter: 2C 01 00 00 gives 300.
    value = (int32_t)((uint32_t)b[0] | ((uint32_t)b[1] << 8) | ((uint32_t)b[2] << 16) | ((uint32_t)b[3] << 24));
    return true;
}

bool Float(MetaStream& stream, float& value)
{
    int32_t bits;
    if (!Int(stream, bits))
        return false;
    std::memcpy(&value, &bits, 4);
    return true;
}

bool Bool(MetaStream& stream, bool& value)
{
    uint8_t c;
    if (stream.ReadData(&c, 1) != 1)
        return false;
    value = c == 0x31;
    return true;
}

} // namespace KeyframedRead
