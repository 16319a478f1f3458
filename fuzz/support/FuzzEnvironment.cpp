#include "FuzzEnvironment.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>

#include "app/GameLogic.h"
#include "propset/RuntimeProperties.h"
#include "core/console/ConsoleBase.h"
#include "meta/MetaClassDescription.h"
#include "app/MetaInitialize.h"
#include "meta/MetaOperations.h"
#include "propset/PropertySet.h"
#include "meta/stream/SerializedVersionInfo.h"
#include "resources/cache/CacheServices.h"
#include "resources/files/FileMemory.h"
#include "resources/files/FileSysBase.h"
#include "resources/cache/HandleObjectInfo.h"
#include "resources/cache/ObjCacheMgr.h"

namespace fuzz {

namespace {

// Types that other types hold (members, container elements) are described when first used.
// Describing them all now, by writing a default object of every type until no new description
// turns up, lets a file name any of them, as in an engine that has run for a while.
void DescribeHeldTypes()
{
    std::set<MetaClassDescription*> done;
    for (bool grew = true; grew;) {
        grew = false;
        for (MetaClassDescription* d = MetaClassDescription::GetFirstDescription(); d; d = d->mpNext) {
            if (!done.insert(d).second)
                continue;
            grew = true;
            for (MetaMemberDescription* m = d->mpFirstMember; m; m = m->mpNextMember)
                m->GetMemberTypeDescription();
            if (d->mFlags & MetaFlag_NotSerialized)
                continue;
            if (void* object = d->New()) {
                MetaStream out;
                out.mMode = eMetaStream_Write;
                out.mpFile = new FileMemory;
                Meta::PerformOperation(object, d, nullptr, eMetaOpSerialize, &out);
                delete out.mpFile;
                out.mpFile = nullptr;
                d->Delete(object);
            }
        }
    }
}

struct Environment {
    ConsoleBase mConsole;
    FileSysBase mFileSys;
    MemoryDirectory mDirectory;
    std::vector<MetaClassDescription*> mStorable;

    Environment()
    {
        // QV_FUZZ_ECHO set shows the log while a finding is looked into.
        mConsole.mbEchoToStdout = std::getenv("QV_FUZZ_ECHO") != nullptr;
        mConsole.mDebugThreshold = -1;
        // Unless echoed, text reaches the ring when the put area fills instead of after every
        // insertion: the lines are the same, without a flush per value written. An echoing
        // console keeps flushing, so that a crash loses no line of its log.
        if (!mConsole.mbEchoToStdout)
            mConsole.unsetf(std::ios::unitbuf);
        SetConsole(&mConsole);
        mFileSys.SetDirectory(FileSysBase::kGameDataDirectory, &mDirectory);
        mFileSys.AddDirectory(&mDirectory, false);
        Meta::InitializeAllTypes();
        DescribeHeldTypes();
        for (MetaClassDescription* d = MetaClassDescription::GetFirstDescription(); d; d = d->mpNext) {
            if (d->mFlags & MetaFlag_NotSerialized)
                continue;
            void* probe = d->New();
            if (!probe)
                continue;
            d->Delete(probe);
            mStorable.push_back(d);
        }
        // Registry order follows the order types are first described, which moves whenever a
        // type is added anywhere; by name, an input means the same type in every build that
        // keeps the names.
        std::stable_sort(mStorable.begin(), mStorable.end(), [](MetaClassDescription* a, MetaClassDescription* b) {
            return std::strcmp(a->mpTypeInfoName ? a->mpTypeInfoName : "", b->mpTypeInfoName ? b->mpTypeInfoName : "") < 0;
        });
    }
};

// Made on first use and kept until the process ends: libFuzzer leaves by exit(), and the
// objects made from fuzz inputs may still name these.
Environment& Env()
{
    static Environment* sEnvironment = new Environment;
    return *sEnvironment;
}

FileMemory* MemoryFile(const std::vector<uint8_t>& bytes)
{
    auto* file = new FileMemory;
    if (!bytes.empty())
        file->Write(bytes.data(), int(bytes.size()));
    file->Seek(0, FileInterface::kSeekStart);
    return file;
}

} // namespace

MemoryDirectory& BeginInput()
{
    Environment& env = Env();
    env.mDirectory.Reset();
    SerializedVersionInfo::ReleaseStoredLayouts();
    return env.mDirectory;
}

const std::vector<MetaClassDescription*>& StorableTypes() { return Env().mStorable; }

bool OpenStream(MetaStream& stream, const std::vector<uint8_t>& file)
{
    stream.mMode = eMetaStream_Read;
    stream.mName = "fuzz";
    stream.mpFile = MemoryFile(file);
    return stream.ReadHeader(0);
}

void OpenBody(MetaStream& stream, const std::vector<uint8_t>& body)
{
    stream.mMode = eMetaStream_Read;
    stream.mName = "fuzz";
    stream.mpFile = MemoryFile(body);
}

void ListAllTypes(MetaStream& stream)
{
    for (MetaClassDescription* d = MetaClassDescription::GetFirstDescription(); d; d = d->mpNext)
        if (!stream.FindVersion(d))
            stream.mVersions.push_back({d->mTypeSymbol, d->GetSerializedVersionInfo()->mVersionCrc});
}

void WriteAndReadBack(void* object, MetaClassDescription* type)
{
    MetaStream out;
    out.mMode = eMetaStream_Write;
    out.mpFile = new FileMemory;
    Meta::PerformOperation(object, type, nullptr, eMetaOpSerialize, &out);
    out.mpFile->Seek(0, FileInterface::kSeekStart);

    MetaStream in;
    in.mMode = eMetaStream_Read;
    in.mName = "fuzz";
    in.mpFile = out.mpFile;
    out.mpFile = nullptr;
    in.mVersions = out.mVersions;
    if (void* copy = type->New()) {
        Meta::PerformOperation(copy, type, nullptr, eMetaOpSerialize, &in);
        type->Delete(copy);
    }
}

CacheScope::CacheScope()
{
    GetCacheServices() = CacheServices();
    mpCache = new ObjCacheMgr;
    GetGameLogicProps() = GetOrCreateRuntimePropertySet("game_logic.prop");
}

CacheScope::~CacheScope()
{
    PropertySet::ProcessPendingChanges();
    GetGameLogicProps().Clear();
    delete mpCache;
    PropertySet::ProcessPendingChanges();
    HandleObjectInfo::DeleteUnreferenced();
}

} // namespace fuzz
