// Meta stream figures: writing and reading a stream of 10 000 small described records through
// the blocked transform, against a plain memcpy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "meta/MetaClassDescriptionGetter.h"
#include "meta/MetaOperations.h"
#include "meta/stream/MetaSerialize.h"
#include "meta/stream/MetaStream.h"
#include "resources/files/FileMemory.h"

namespace {
// Serialises an array of records into an in-memory file and reads it back, timing each direction
// separately. The record's description links its three members to their offsets and type getters,
// and the same PerformOperation call walks it for both writing and reading, with the stream's mode
// choosing the direction. WriteAll produces the complete file, which the read and memcpy
// benchmarks then use as their input. The records themselves are built once and shared by every
// write.
struct SmallRecord {
    int mId = 0;
    float mWeight = 0.0f;
    String mName;
    static inline MetaMemberDescription sMembers[3];
    static void InitMetaClassDescription(MetaClassDescription& d)
    {
        auto set = [&](int i, const char* name, size_t offset, MetaClassDescriptionGetter getter) {
            MetaMemberDescription& m = sMembers[i];
            m.mpName = name;
            m.mOffset = (int32_t)offset;
            m.mpHostClass = &d;
            // Members form a linked list in index order: 0 points to 1, 1 to 2, and 2 ends it with
            // null. A further member needs a larger sMembers and a new limit here.
            m.mpNextMember = i < 2 ? &sMembers[i + 1] : nullptr;
            m.mpMemberType.mpGetter = getter;
        };
        set(0, "mId", offsetof(SmallRecord, mId), &GetMetaClassDescription<int>);
        set(1, "mWeight", offsetof(SmallRecord, mWeight), &GetMetaClassDescription<float>);
        set(2, "mName", offsetof(SmallRecord, mName), &GetMetaClassDescription<String>);
        d.mpFirstMember = &sMembers[0];
    }
};

constexpr int kRecords = 10000;

std::vector<SmallRecord>& Records()
{
    // Built on the first call only, so later writes time no record construction.
    static std::vector<SmallRecord> records = [] {
        std::vector<SmallRecord> r(kRecords);
        for (int i = 0; i < kRecords; ++i) {
            r[i].mId = i;
            r[i].mWeight = (float)i * 0.5f;
            r[i].mName = "agent_name_";
            r[i].mName += String(i);
        }
        return r;
    }();
    return records;
}

// The finished file bytes of the records written through a blocked stream.
std::vector<uint8_t> WriteAll()
{
    Meta::InstallIntrinsicSerialize();
    MetaStream s;
    s.mMode = eMetaStream_Write;
    s.mbBlocked = true;
    s.mBlockSize = 256;
    s.mCipherPeriod = 8;
    s.mPlainPeriod = 24;
    auto* body = new FileMemory;
    s.mpFile = body;
    MetaClassDescription* d = GetMetaClassDescription<SmallRecord>();
    for (SmallRecord& r : Records())
        Meta::PerformOperation(&r, d, nullptr, eMetaOpSerialize, &s);
    // The position after the last record is the body's length, so it must be taken before the
    // rewind.
    int length = body->GetPosition();
    body->Seek(0, 0);
    // Detaches the body from the stream, because this function goes on using it and deletes it
    // itself.
    s.mpFile = nullptr;
    FileMemory target;
    s.WriteHeaderAndBody(&target, body, length);
    delete body;
    std::vector<uint8_t> out((size_t)target.GetSize());
    target.Seek(0, 0);
    // A short read yields an empty vector instead of a partly filled one.
    if (target.Read(out.data(), (int)out.size()) != (int)out.size())
        out.clear();
    return out;
}
} // namespace

QV_META_TYPE_NAME(SmallRecord, "struct SmallRecord");

static void BM_WriteRecords(benchmark::State& state)
{
    size_t bytes = 0;
    for (auto _ : state)
        bytes = WriteAll().size();
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)bytes);
}
BENCHMARK(BM_WriteRecords)->Unit(benchmark::kMillisecond);

static void BM_ReadRecords(benchmark::State& state)
{
    // This call must come before the reads for more than its bytes: it also runs
    // InstallIntrinsicSerialize, which this function does not call itself.
    std::vector<uint8_t> file = WriteAll();
    MetaClassDescription* d = GetMetaClassDescription<SmallRecord>();
    std::vector<SmallRecord> in(kRecords);
    for (auto _ : state) {
        // Each iteration needs a new stream and file at position 0, so the copy into memory and
        // the header parsing are timed along with the records.
        MetaStream s;
        s.mMode = eMetaStream_Read;
        auto* f = new FileMemory;
        f->Write(file.data(), (int)file.size());
        f->Seek(0, 0);
        s.mpFile = f;
        if (!s.ReadHeader(0)) {
            state.SkipWithError("the written stream does not read back");
            return;
        }
        // The number of records read comes from the size of this vector, not from the stream, so
        // it has to match the kRecords that were written.
        for (SmallRecord& r : in)
            Meta::PerformOperation(&r, d, nullptr, eMetaOpSerialize, &s);
        benchmark::DoNotOptimize(in.data());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)file.size());
}
BENCHMARK(BM_ReadRecords)->Unit(benchmark::kMillisecond);

static void BM_MemcpySameBytes(benchmark::State& state)
{
    std::vector<uint8_t> file = WriteAll();
    std::vector<uint8_t> copy(file.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), file.data(), file.size());
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)file.size());
}
BENCHMARK(BM_MemcpySameBytes);
