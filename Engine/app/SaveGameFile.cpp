#include "app/SaveGameFile.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <limits>
#include <mutex>
#include <new>
#include <string>

#include "meta/MetaOperations.h"
#include "propset/PropertySet.h"
#include "meta/stream/MetaStream.h"
#include "resources/files/FileInterface.h"
#include "resources/files/FileNameListing.h"
#include "resources/files/FileSysBase.h"
#include "resources/files/FileSys_Directory.h"
#include "resources/cache/ObjCacheMgr.h"

namespace {

bool HasFolderPart(const String& name)
{
    return name.find('\\') != String::npos || name.find('/') != String::npos || name.find(':') != String::npos;
}

MetaOpResult SerializeOne(void* object, MetaClassDescription* type, MetaStream& stream)
{
    return Meta::PerformOperation(object, type, nullptr, eMetaOpSerialize, &stream);
}

// The stored sets a read leaves behind (those whose keys went into sets the running game holds)
// are made empty again and kept for the next read, up to a bound. A load reads thousands of sets
// while the running game's still exist, and then lets the stored ones go: made and freed anew on
// every load, they grew the system heap's top and gave it back each time, and the pages were
// faulted in again on the next load (a third of a 1000-set load's time, more on an idle machine).
constexpr size_t kMaxKeptFreshSets = 10240;

std::mutex& FreshSetsMutex()
{
    static std::mutex* mutex = new std::mutex;
    return *mutex;
}

// Made once and never destroyed: the sets outlive every engine of the process.
std::vector<std::unique_ptr<PropertySet>>& KeptFreshSets()
{
    static auto* sets = new std::vector<std::unique_ptr<PropertySet>>;
    return *sets;
}

// Up to `count` kept sets move into `fresh`, which is used from its back: the sets a read takes
// come in the order they were kept, the order in which the read before made them.
void TakeFreshSets(std::vector<std::unique_ptr<PropertySet>>& fresh, size_t count)
{
    std::lock_guard<std::mutex> lock(FreshSetsMutex());
    std::vector<std::unique_ptr<PropertySet>>& kept = KeptFreshSets();
    const size_t take = std::min(count, kept.size());
    const auto first = kept.end() - (std::ptrdiff_t)take;
    fresh.insert(fresh.end(), std::make_move_iterator(std::make_reverse_iterator(kept.end())),
                 std::make_move_iterator(std::make_reverse_iterator(first)));
    kept.erase(first, kept.end());
}

// The set as a freshly made one, in the same memory: its own destructor runs (keys, parents,
// callbacks and queues are let go as on delete) and an empty set is made in its place.
void MakeFresh(PropertySet* set)
{
    set->~PropertySet();
    new (set) PropertySet;
}

// Keeps the sets given (those still held), each made empty again, within the bound; the rest go.
void KeepFreshSets(std::vector<std::unique_ptr<PropertySet>>& sets)
{
    size_t room = 0;
    {
        std::lock_guard<std::mutex> lock(FreshSetsMutex());
        room = kMaxKeptFreshSets - std::min(kMaxKeptFreshSets, KeptFreshSets().size());
    }
    std::vector<std::unique_ptr<PropertySet>> kept;
    kept.reserve(std::min(room, sets.size()));
    for (std::unique_ptr<PropertySet>& set : sets) {
        if (!set)
            continue;
        if (kept.size() < room) {
            MakeFresh(set.get());
            kept.push_back(std::move(set));
        } else {
            set.reset();
        }
    }
    sets.clear();
    std::lock_guard<std::mutex> lock(FreshSetsMutex());
    std::vector<std::unique_ptr<PropertySet>>& all = KeptFreshSets();
    for (std::unique_ptr<PropertySet>& set : kept)
        if (all.size() < kMaxKeptFreshSets)
            all.push_back(std::move(set));
}

// Reads one stored set per name into fresh sets, kept ones first.
bool ReadSets(MetaStream& stream, const Set<String>& names, std::vector<std::unique_ptr<PropertySet>>& sets,
              std::vector<std::unique_ptr<PropertySet>>& fresh, String& reason,
              const SaveGameFile::StoredSetRead& onRead)
{
    for (const String& name : names) {
        std::unique_ptr<PropertySet> set;
        if (!fresh.empty()) {
            set = std::move(fresh.back());
            fresh.pop_back();
        } else {
            set = std::make_unique<PropertySet>();
        }
        if (SerializeOne(set.get(), GetMetaClassDescription<PropertySet>(), stream) != eMetaOp_Succeed ||
            stream.Failed()) {
            reason = String("the stored set \"") + name + "\" cannot be read";
            return false;
        }
        if (onRead)
            onRead(name, *set);
        sets.push_back(std::move(set));
    }
    return true;
}

// The names of preference files: the user's own, the game's and the tool's, and the parent sets
// of the preferences ("prefs_*"). A restore never writes into them, loaded or not.
bool IsPreferenceName(const String& name)
{
    const String lower = name.LowerCaseCopy();
    return lower == "prefs.prop" || lower == "game_prefs.prop" || lower == "tool_prefs.prop" ||
           lower.compare(0, 6, "prefs_") == 0;
}

// Whether a folder path lies inside another (both in the file layer's lower-case form).
bool IsWithin(const String& path, const String& folder)
{
    return !folder.empty() && path.size() >= folder.size() && path.compare(0, folder.size(), folder) == 0;
}

// Whether the game's data or archives hold the file: a file found only in the user folder, where
// downloaded save packs land (archives mounted from it included), does not count.
bool IsInGameFolders(const String& name)
{
    FileSysBase* fs = FileSysBase::Get();
    if (!fs)
        return false;
    const String userPath = fs->GetDirectoryPath(FileSysBase::kUserDirectory).LowerCaseCopy();
    LinkedList<FileSys_Directory>& list = fs->GetSearchList();
    for (FileSys_Directory* d = list.GetHead(); d; d = LinkedList<FileSys_Directory>::Next(d)) {
        if (IsWithin(d->GetPath().LowerCaseCopy(), userPath))
            continue;
        Ptr<FileSys_Directory> found = d->FindFile(name);
        if (found && !IsWithin(found->GetPath().LowerCaseCopy(), userPath))
            return true;
    }
    return false;
}

// A save lists no more sets than this, and no more than its bytes could hold.
constexpr uint32_t kMaxStoredSets = 65536;
// The least a stored set takes: the word that counts its key groups.
constexpr uint64_t kMinStoredSetBytes = 4;

uint32_t WordAt(const uint8_t* bytes)
{
    return (uint32_t)bytes[0] | ((uint32_t)bytes[1] << 8) | ((uint32_t)bytes[2] << 16) | ((uint32_t)bytes[3] << 24);
}

} // namespace

SaveFileContents::SaveFileContents() = default;

SaveFileContents::~SaveFileContents()
{
    KeepFreshSets(mFreshSets);
    KeepFreshSets(mRuntimeSets);
    KeepFreshSets(mAdditionalSets);
}

namespace SaveGameFile {

bool Read(MetaStream& stream, SaveFileContents& out, String& reason, const StoredSetRead& onRuntimeSetRead)
{
    // The record's lists stop at their counts, before their names are read in.
    stream.mMaxContainerCount = kMaxStoredSets;
    const bool recordRead = SerializeOne(&out.mRecord, GetMetaClassDescription<SaveGame>(), stream) == eMetaOp_Succeed &&
                            !stream.Failed();
    stream.mMaxContainerCount = 0;
    if (!recordRead) {
        reason = "its record cannot be read";
        return false;
    }
    // Every stored set takes bytes: a list longer than the rest of the file could hold is refused
    // before any set is read.
    const uint64_t listed = (uint64_t)out.mRecord.mRuntimePropNames.size() + out.mRecord.mAdditionalPropNames.size();
    const uint64_t remaining = stream.GetRemainingBytes();
    if (listed > kMaxStoredSets || listed * kMinStoredSetBytes + SaveGame::kReservedBytes > remaining) {
        reason = String("it lists ") + String(std::to_string(listed).c_str()) + " property sets, more than it can hold";
        return false;
    }
    TakeFreshSets(out.mFreshSets, (size_t)listed);
    if (!ReadSets(stream, out.mRecord.mRuntimePropNames, out.mRuntimeSets, out.mFreshSets, reason, onRuntimeSetRead) ||
        !ReadSets(stream, out.mRecord.mAdditionalPropNames, out.mAdditionalSets, out.mFreshSets, reason, {}))
        return false;
    // Nobody reads the reserved bytes, but a save without them was cut short.
    uint8_t reserved[SaveGame::kReservedBytes];
    if (stream.ReadData(reserved, SaveGame::kReservedBytes) != SaveGame::kReservedBytes || stream.Failed()) {
        reason = "it ends early";
        return false;
    }
    return true;
}

bool IsScriptName(const String& name)
{
    if (name.empty())
        return true;
    return !HasFolderPart(name) && name.size() > 4 && name[0] != '.' && name.Extension().EqualsNoCase("lua");
}

bool IsRestoreTarget(const String& name, FileNameListing* files)
{
    if (!IsRestoreTargetName(name, files))
        return false;
    ObjCacheMgr* cache = ObjCacheMgr::Get();
    return IsRestoreTargetEntry(cache ? cache->FindCachedObject(name).Get() : nullptr);
}

bool IsRestoreTargetName(const String& name, FileNameListing* files)
{
    // A set's name may hold ':' (the runtime sets of rules are "stem:  rule"); it only names a
    // cache entry, so only folder separators are refused.
    const bool hasSeparator = name.find('\\') != String::npos || name.find('/') != String::npos;
    if (name.empty() || hasSeparator || IsPreferenceName(name))
        return false;
    // A file the file system finds (game data loaded or not, an archive's, one in the user
    // folder) is never replaced by a stored set.
    FileSysBase* fs = FileSysBase::Get();
    return !(fs && (files ? files->Exists(name) : fs->Exists(name)));
}

bool IsRestoreTargetEntry(const HandleObjectInfo* entry)
{
    if (!entry || entry == HandleObjectInfo::GetEmptyNameEntry())
        return true;
    if (entry->mpObjectDescription != GetMetaClassDescription<PropertySet>())
        return false;
    if (entry->mpObject)
        return static_cast<PropertySet*>(entry->mpObject)->mPropertyFlags.IsSet(PropertySet::eRuntimeProperties);
    // Without its object and without a file: a set that failed to load may be replaced; one that
    // the cache would read again may not.
    if (entry->mFlags & HandleObjectInfo::eLoadFailed)
        return true;
    return !(entry->mFlags & HandleObjectInfo::eUnloaded);
}

namespace {

void RefuseName(const String& name, String& reason)
{
    reason = String("it names \"") + name + "\", which is not a runtime property set";
}

} // namespace

bool CheckRestorable(const SaveFileContents& contents, String& reason, FileNameListing* files,
                     const String* refusedRuntimeName)
{
    const String& script = contents.mRecord.mLuaDoFile;
    if (!IsScriptName(script)) {
        reason = String("its script \"") + script + "\" is not a script name";
        return false;
    }
    if (!script.empty()) {
        String enciphered = script;
        enciphered.SetExtension("lenc");
        if (!IsInGameFolders(enciphered)) {
            reason = String("its script \"") + script + "\" is not in the game's folders";
            return false;
        }
    }
    if (refusedRuntimeName && !refusedRuntimeName->empty()) {
        RefuseName(*refusedRuntimeName, reason);
        return false;
    }
    for (const Set<String>* names : {&contents.mRecord.mRuntimePropNames, &contents.mRecord.mAdditionalPropNames}) {
        if (refusedRuntimeName && names == &contents.mRecord.mRuntimePropNames)
            continue;
        for (const String& name : *names) {
            if (!IsRestoreTarget(name, files)) {
                RefuseName(name, reason);
                return false;
            }
        }
    }
    return true;
}

bool OpenOnFile(MetaStream& stream, FileInterface* file, const String& name, int32_t offset)
{
    if (!file)
        return false;
    stream.mMode = eMetaStream_Read;
    stream.mName = name.FileName();
    stream.mPath = name;
    stream.mpFile = file;
    if (!stream.ReadHeader(offset)) {
        stream.Close();
        return false;
    }
    return true;
}

bool OpenInFolder(MetaStream& stream, FileSys_Directory* folder, const String& name, int32_t offset)
{
    FileInterface* file = folder ? folder->OpenFile(name, FileInterface::kModeRead) : nullptr;
    if (!file)
        return false;
    file->SetDirectory(folder);
    return OpenOnFile(stream, file, folder->GetPath() + name.FileName(), offset);
}

bool ReadImageOffset(FileInterface* file, uint32_t& offset)
{
    offset = 0;
    if (!file)
        return false;
    const int64_t size = file->GetSize();
    if (size < 8 || size > UINT32_MAX || file->Seek(size - 8, 0) != size - 8)
        return false;
    uint8_t tail[8];
    if (file->Read(tail, 8) != 8 || WordAt(tail + 4) != SaveGame::kImageMarker)
        return false;
    // Part A lies before the image, which lies before the trailer and has a size of its own.
    const uint32_t imageStart = WordAt(tail);
    const uint32_t imageEnd = (uint32_t)size - 8;
    if (imageStart == 0 || imageStart >= imageEnd || imageEnd - imageStart > SaveGame::kMaxImageBytes)
        return false;
    offset = imageStart;
    return true;
}

} // namespace SaveGameFile
