// Reads one animated value from the input the way an animation hands its tracks their load
// context: a keyframed, compressed-key or constant track of any keyable value type, or one of
// the bit-packed compressed tracks. Byte 0 picks the track type (AnimatedTracks.h), bytes 1 and 2 give the size of
// the animation's memory block (little-endian), the rest is a meta stream file. The value is
// then evaluated at several times and copied. Nothing may crash, hang or read outside its
// buffers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "FuzzEnvironment.h"
#include "AnimatedTracks.h"
#include "FuzzParts.h"
#include "anim/CompressedKeys.h"
#include "anim/CompressedPackedKeys.h"
#include "anim/KeyframedValue.h"
#include "anim/LinearAllocator.h"
#include "anim/SingleValue.h"
#include "audio/SoundData.h"
#include "chore/PhonemeTable.h"
#include "render/device/K5Texture.h"
#include "render/objects/D3DMesh.h"

namespace {

void Evaluate(AnimationValueInterfaceBase& value)
{
    const float times[] = {-1.0f, 0.0f, 0.25f, 1.0f, 1e6f, value.GetMinTime(), value.GetMaxTime(),
                           (value.GetMinTime() + value.GetMaxTime()) / 2};
    for (float t : times) {
        value.ComputeValue(t);
        value.GetContribution(1.0f);
    }
    value.IsConstant();
    value.IsEmpty();
    value.GetValuePtr();
}

template <class V>
void ReadTrack(MetaStream& stream, LinearAllocator& context)
{
    V value;
    value.SerializeIn(&context);
    Evaluate(value);
    V copy(value);
    Evaluate(copy);
}

template <class T>
void ReadKeyframed(MetaStream& stream, LinearAllocator& context)
{
    ReadTrack<KeyframedValue<T>>(stream, context);
    KeyframedValue<T> value;
    value.SerializeIn(&context);
    for (int32_t i = -1; i <= value.GetNumKeys() && i < 8; ++i)
        value.GetSample(i), value.GetSampleValuePtr(i);
}

using Reader = void (*)(MetaStream&, LinearAllocator&);

template <class T>
void AddGroup(std::vector<Reader>& readers)
{
    readers.push_back(&ReadKeyframed<T>);
    readers.push_back(&ReadTrack<CompressedKeys<T>>);
    readers.push_back(&ReadTrack<SingleValue<T>>);
}

const std::vector<Reader>& Readers()
{
    static const std::vector<Reader> sReaders = [] {
        std::vector<Reader> r;
        AddGroup<AnimOrChore>(r);
        AddGroup<bool>(r);
        AddGroup<Color>(r);
        AddGroup<float>(r);
        AddGroup<Handle<D3DMesh>>(r);
        AddGroup<Handle<PhonemeTable>>(r);
        AddGroup<Handle<K5Texture>>(r);
        AddGroup<Handle<SoundData>>(r);
        AddGroup<int>(r);
        AddGroup<PhonemeKey>(r);
        AddGroup<Quaternion>(r);
        AddGroup<ScriptEnum>(r);
        AddGroup<String>(r);
        AddGroup<Vector3>(r);
        r.push_back(&ReadTrack<CompressedVector3Keys2>);
        r.push_back(&ReadTrack<CompressedQuaternionKeys2>);
        r.push_back(&ReadTrack<CompressedPhonemeKeys>);
        if (r.size() != fuzz::kTrackCount)
            std::abort();
        return r;
    }();
    return sReaders;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::BeginInput();
    if (size < 3)
        return 0;
    fuzz::CacheScope cache;
    const Reader read = Readers()[data[0] % fuzz::kTrackCount];
    const uint32_t blockSize = (uint32_t)data[1] | ((uint32_t)data[2] << 8);

    MetaStream stream;
    if (!fuzz::OpenStream(stream, fuzz::Bytes(data + 3, data + size)))
        return 0;
    fuzz::ListAllTypes(stream);
    std::vector<uint32_t> block((blockSize + 3) / 4);
    LinearAllocator context(&stream, block.data(), blockSize);
    read(stream, context);
    return 0;
}
