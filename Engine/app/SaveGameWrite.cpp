// Writing a save. Nothing is written over the previous save of the name until the new one is
// complete: part A goes to a fresh temporary file beside it (never written through a link) and is
// read back whole and compared with what was written, the image (when there is one) is appended
// to that file, and only then, flushed to disk, does the file take the save's name in one rename
// (FileReplacement.h). A save that fails anywhere removes its temporary files and leaves the old
// save as it was.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "app/GameEngine.h"
#include "propset/RuntimeProperties.h"
#include "app/SaveGame.h"
#include "app/SaveGameAgents.h"
#include "app/SaveGameFile.h"
#include "app/SaveGameImage.h"
#include "core/console/ConsoleBase.h"
#include "meta/MetaOperations.h"
#include "propset/PropertySet.h"
#include "meta/stream/MetaStream.h"
#include "resources/files/FileInterface.h"
#include "resources/files/FileReplacement.h"
#include "resources/files/FileSysBase.h"
#include "resources/files/FileSys_Directory.h"
#include "resources/cache/ObjCacheMgr.h"
#include "script/ScriptManager.h"

namespace {

// The hardware exits stay held off on every way out of a save.
struct HardwareExitHold {
    HardwareExitHold() { AllowHardwareExits(false); }
    ~HardwareExitHold() { AllowHardwareExits(true); }
    HardwareExitHold(const HardwareExitHold&) = delete;
    HardwareExitHold& operator=(const HardwareExitHold&) = delete;
};

PropertySet* FindCachedSet(const String& name)
{
    ObjCacheMgr* cache = ObjCacheMgr::Get();
    HandleObjectInfo* entry = cache ? cache->FindCachedObject(name).Get() : nullptr;
    if (!entry || entry->mpObjectDescription != GetMetaClassDescription<PropertySet>())
        return nullptr;
    return PropertySet::FromHandle(Handle<PropertySet>(Ptr<HandleObjectInfo>(entry)));
}

// A set is stored without its parents; they are back in place right after.
bool WriteSetWithoutParents(MetaStream& stream, PropertySet& set)
{
    if (set.mParentList.empty())
        return Meta::PerformOperation(&set, GetMetaClassDescription<PropertySet>(), nullptr, eMetaOpSerialize,
                                      &stream) == eMetaOp_Succeed;
    List<Handle<PropertySet>> parents;
    parents.swap(set.mParentList);
    const MetaOpResult result =
        Meta::PerformOperation(&set, GetMetaClassDescription<PropertySet>(), nullptr, eMetaOpSerialize, &stream);
    set.mParentList.swap(parents);
    return result == eMetaOp_Succeed;
}

// A file in memory that grows as it is written: the file of the stream the sets of a save are
// serialised into. That stream keeps its writes in memory itself, so the file receives bytes only
// if the stream is flushed before the sets are all in. Its bytes are kept from one save to the
// next; the vector only grows (its bytes past the file's size are left as they are, not cleared).
class PieceFile : public FileInterface {
public:
    explicit PieceFile(std::vector<uint8_t>& bytes) : mBytes(bytes) {}
    bool Open(const String&, int, int) override { return false; }
    bool Close() override { return true; }
    int64_t Seek(int64_t offset, int origin) override
    {
        const int64_t base = origin == kSeekStart ? 0 : origin == kSeekCurrent ? (int64_t)mPosition : (int64_t)mSize;
        const int64_t target = base + offset;
        if (target >= 0 && target <= (int64_t)mSize)
            mPosition = (size_t)target;
        return (int64_t)mPosition;
    }
    int64_t GetPosition() override { return (int64_t)mPosition; }
    int64_t GetSize() override { return (int64_t)mSize; }
    int Read(void*, int) override { return 0; }
    int Write(const void* buffer, int count) override
    {
        if (!buffer || count <= 0)
            return 0;
        const size_t end = mPosition + (size_t)count;
        if (end > mBytes.size())
            mBytes.resize(std::max(end, 2 * mBytes.size()));
        std::memcpy(mBytes.data() + mPosition, buffer, (size_t)count);
        mPosition = end;
        mSize = std::max(mSize, end);
        return count;
    }

private:
    std::vector<uint8_t>& mBytes;
    size_t mPosition = 0;
    size_t mSize = 0;
};

// The body of a save as the stream's file once the runtime sets are in it: what the stream wrote
// before them (its own file, taken over), the sets' pieces in name order read from where they lie,
// and what the stream writes after them, kept here. Building the file then copies each set's bytes
// once, instead of into the stream's file first and from there into the file's bytes.
class SaveBodyFile : public FileInterface {
public:
    explicit SaveBodyFile(FileInterface* head) : mpHead(head)
    {
        mHeadSize = head ? (size_t)std::max<int64_t>(head->GetSize(), 0) : 0;
        mTailStart = mPosition = mHeadSize;
    }
    ~SaveBodyFile() override { delete mpHead; }

    // A piece after those added so far; its bytes must stay where they are until the file goes.
    void AddPiece(const uint8_t* bytes, size_t size)
    {
        mPieceStarts.push_back(mTailStart);
        mPieces.push_back(bytes);
        mTailStart += size;
        mPosition = mTailStart;
    }

    bool Open(const String&, int, int) override { return false; }
    bool Close() override { return true; }
    int64_t Seek(int64_t offset, int origin) override
    {
        const int64_t base = origin == kSeekStart ? 0 : origin == kSeekCurrent ? (int64_t)mPosition : GetSize();
        const int64_t target = base + offset;
        if (target >= 0 && target <= GetSize())
            mPosition = (size_t)target;
        return (int64_t)mPosition;
    }
    int64_t GetPosition() override { return (int64_t)mPosition; }
    int64_t GetSize() override { return (int64_t)(mTailStart + mTail.size()); }
    int Read(void* buffer, int count) override
    {
        if (!buffer || count <= 0)
            return 0;
        auto* out = static_cast<uint8_t*>(buffer);
        const size_t end = std::min(mPosition + (size_t)count, (size_t)GetSize());
        size_t done = 0;
        while (mPosition < end) {
            size_t take = 0;
            if (mPosition < mHeadSize) {
                take = std::min(end, mHeadSize) - mPosition;
                if (!mpHead || mpHead->Seek((int64_t)mPosition, kSeekStart) != (int64_t)mPosition ||
                    mpHead->Read(out + done, (int)take) != (int)take)
                    break;
            } else if (mPosition < mTailStart) {
                // The piece that holds the position: the last that starts at or before it. A read
                // through the pieces in order finds it next to the piece read before.
                size_t piece = mLastPiece;
                if (piece >= mPieceStarts.size() || mPieceStarts[piece] > mPosition ||
                    (piece + 1 < mPieceStarts.size() && mPieceStarts[piece + 1] <= mPosition)) {
                    if (piece + 1 < mPieceStarts.size() && mPieceStarts[piece + 1] == mPosition)
                        ++piece;
                    else
                        piece = (size_t)(std::upper_bound(mPieceStarts.begin(), mPieceStarts.end(), mPosition) -
                                         mPieceStarts.begin()) - 1;
                }
                mLastPiece = piece;
                const size_t pieceEnd = piece + 1 < mPieceStarts.size() ? mPieceStarts[piece + 1] : mTailStart;
                take = std::min(end, pieceEnd) - mPosition;
                std::memcpy(out + done, mPieces[piece] + (mPosition - mPieceStarts[piece]), take);
            } else {
                take = end - mPosition;
                std::memcpy(out + done, mTail.data() + (mPosition - mTailStart), take);
            }
            mPosition += take;
            done += take;
        }
        return (int)done;
    }
    // Only what follows the pieces is written here.
    int Write(const void* buffer, int count) override
    {
        if (!buffer || count <= 0 || mPosition < mTailStart)
            return 0;
        const size_t at = mPosition - mTailStart;
        if (at + (size_t)count > mTail.size())
            mTail.resize(at + (size_t)count);
        std::memcpy(mTail.data() + at, buffer, (size_t)count);
        mPosition += (size_t)count;
        return count;
    }

private:
    FileInterface* mpHead;
    size_t mHeadSize = 0;
    std::vector<size_t> mPieceStarts;
    std::vector<const uint8_t*> mPieces;
    size_t mLastPiece = 0;
    size_t mTailStart = 0;
    std::vector<uint8_t> mTail;
    size_t mPosition = 0;
};

// What serialising one set gave: its bytes in the piece file and the types it entered into the
// stream's table, in the order it entered them.
struct SetPiece {
    size_t mStart = 0;
    size_t mEnd = 0;
    uint32_t mFirstType = 0;
    uint32_t mEndType = 0;
};

// The stream's table takes a type the first time one is entered, as MetaStream::AddVersion does.
void EnterType(std::vector<MetaStream::VersionEntry>& table, const MetaStream::VersionEntry& type)
{
    for (const MetaStream::VersionEntry& e : table)
        if (e.mTypeSymbol == type.mTypeSymbol)
            return;
    table.push_back(type);
}

// Whether a set entered the same types, in the same order, as those of table[first, end).
bool SameTypes(const std::vector<MetaStream::VersionEntry>& entered, const std::vector<MetaStream::VersionEntry>& table,
               uint32_t first, uint32_t end)
{
    if (entered.size() != end - first)
        return false;
    for (size_t i = 0; i < entered.size(); ++i)
        if (!(entered[i].mTypeSymbol == table[first + i].mTypeSymbol) ||
            entered[i].mVersionCrc != table[first + i].mVersionCrc)
            return false;
    return true;
}

// The runtime sets, stored in the order of their names. The capture hands each set over as soon
// as it has judged it, in the order the sets' keys lie in memory, and the set is serialised then,
// while what the capture read of it is still in the processor's caches, into a buffer kept
// between saves. Write then hands the pieces to the stream's file in name order, and the types
// each set entered go into the stream's table as they would have, set after set in name order.
// The bytes of a set do not depend on where in the file it lies (its key block holds a length),
// so the file is the same as if the sets had been written one after the other.
class SetPieces {
public:
    SetPieces() : mFile(sFlushed)
    {
        sPieces.clear();
        sTypes.clear();
        mStream.mMode = eMetaStream_Write;
        mStream.mpFile = &mFile;
        mStream.mbCollectWrites = true;
        // The sets' bytes stay in the stream's own buffer (sBytes' storage) rather than being
        // copied from it into the file a few kilobytes at a time.
        mStream.KeepWrites(sBytes);
    }
    ~SetPieces()
    {
        mStream.TakeKeptWrites(sBytes);
        mStream.mpFile = nullptr;
    }
    SetPieces(const SetPieces&) = delete;
    SetPieces& operator=(const SetPieces&) = delete;

    // The set at this place in the capture's order (the sets come at places 0, 1, 2, ...).
    void Add(PropertySet& set, uint32_t rank)
    {
        mOk = mOk && rank == sPieces.size() && mStream.mpFile;
        if (!mOk)
            return;
        SetPiece piece;
        piece.mStart = (size_t)mStream.GetLogicalPosition();
        mStream.mVersions.clear();
        mOk = WriteSetWithoutParents(mStream, set);
        piece.mEnd = (size_t)mStream.GetLogicalPosition();
        // Sets mostly enter the same types as the set before them: that list is shared.
        const std::vector<MetaStream::VersionEntry>& entered = mStream.mVersions;
        if (!SameTypes(entered, sTypes, mLastFirst, mLastEnd)) {
            mLastFirst = (uint32_t)sTypes.size();
            sTypes.insert(sTypes.end(), entered.begin(), entered.end());
            mLastEnd = (uint32_t)sTypes.size();
            for (const MetaStream::VersionEntry& type : entered)
                EnterType(mDistinct, type);
        }
        piece.mFirstType = mLastFirst;
        piece.mEndType = mLastEnd;
        sPieces.push_back(piece);
    }

    // Ends the pieces: whether every set given was serialised, `count` of them.
    bool Finish(size_t count)
    {
        if (mStream.mpFile) {
            if (mFile.GetSize() == 0) {
                // Every byte is still in the stream's buffer, from offset 0 on: the pieces are read
                // there.
                mStream.TakeKeptWrites(sBytes);
                mpBytes = sBytes.data();
            } else {
                // The stream was flushed on the way: the file holds the bytes, the rest go after.
                mStream.Seek(0, FileInterface::kSeekCurrent);
                mStream.TakeKeptWrites(sBytes);
                mpBytes = sFlushed.data();
            }
            mOk = mOk && !mStream.Failed();
            mStream.mpFile = nullptr;
        }
        mOk = mOk && sPieces.size() == count;
        return mOk;
    }

    // The pieces in name order: memoryOrder[rank] is the place in name order of the set at that
    // place in the capture's order. The stream's file becomes a SaveBodyFile that reads them where they
    // lie, until the save's stream is closed (the next save's pieces take their place).
    bool Write(MetaStream& stream, const std::vector<uint32_t>& memoryOrder) const
    {
        if (!mOk || mStream.mpFile || (!mpBytes && !sPieces.empty()) || memoryOrder.size() != sPieces.size())
            return false;
        static std::vector<uint32_t> sRankAt;
        sRankAt.assign(sPieces.size(), 0);
        for (uint32_t rank = 0; rank < memoryOrder.size(); ++rank) {
            if (memoryOrder[rank] >= sRankAt.size())
                return false;
            sRankAt[memoryOrder[rank]] = rank;
        }
        // Once the table holds every type the sets entered, no set can add one.
        size_t toEnter = 0;
        for (const MetaStream::VersionEntry& type : mDistinct) {
            bool held = false;
            for (const MetaStream::VersionEntry& e : stream.mVersions)
                held = held || e.mTypeSymbol == type.mTypeSymbol;
            toEnter += held ? 0 : 1;
        }
        // What the stream wrote so far goes to its file; that file becomes the start of the body.
        stream.Seek(0, FileInterface::kSeekCurrent);
        if (stream.Failed() || !stream.mpFile || stream.GetLogicalPosition() != (int32_t)stream.mpFile->GetSize())
            return false;
        auto* body = new SaveBodyFile(stream.mpFile);
        stream.mpFile = body;
        for (const uint32_t rank : sRankAt) {
            const SetPiece& piece = sPieces[rank];
            for (uint32_t t = piece.mFirstType; toEnter > 0 && t < piece.mEndType; ++t) {
                const size_t before = stream.mVersions.size();
                EnterType(stream.mVersions, sTypes[t]);
                toEnter -= stream.mVersions.size() - before;
            }
            body->AddPiece(mpBytes + piece.mStart, piece.mEnd - piece.mStart);
        }
        return true;
    }

private:
    // The sets' bytes: sBytes' storage is the stream's buffer while they are serialised; sFlushed is
    // its file's.
    static inline std::vector<uint8_t> sBytes;
    static inline std::vector<uint8_t> sFlushed;
    const uint8_t* mpBytes = nullptr;
    // By place in the capture's order.
    static inline std::vector<SetPiece> sPieces;
    static inline std::vector<MetaStream::VersionEntry> sTypes;
    PieceFile mFile;
    MetaStream mStream;
    // Every type the sets entered, once, and the list of the set serialised last.
    std::vector<MetaStream::VersionEntry> mDistinct;
    uint32_t mLastFirst = 0;
    uint32_t mLastEnd = 0;
    bool mOk = true;
};

// Part A: the record, the sets it names and the reserved bytes.
// The runtime sets come as the capture serialised them and go in the order of their names:
// looking thousands of names up again (each far from the processor's caches) is spared.
bool WritePartA(MetaStream& stream, SaveGame& record, const SetPieces& runtimeSets,
                const std::vector<uint32_t>& memoryOrder)
{
    bool ok = Meta::PerformOperation(&record, GetMetaClassDescription<SaveGame>(), nullptr, eMetaOpSerialize,
                                     &stream) == eMetaOp_Succeed;
    ok = runtimeSets.Write(stream, memoryOrder) && ok;
    for (const String& name : record.mAdditionalPropNames) {
        PropertySet* set = FindCachedSet(name);
        ok = set && WriteSetWithoutParents(stream, *set) && ok;
    }
    const uint8_t reserved[SaveGame::kReservedBytes] = {};
    ok = stream.WriteData(reserved, SaveGame::kReservedBytes) == SaveGame::kReservedBytes && ok;
    return ok && !stream.Failed();
}

// Lends a save's record the set of runtime set names kept from the last save, and takes it back
// when the save ends, whichever way. The set is made once and kept to the end of the process.
class KeptNames {
public:
    explicit KeptNames(Set<String>& names) : mNames(names) { mNames.swap(Kept()); }
    ~KeptNames() { mNames.swap(Kept()); }
    KeptNames(const KeptNames&) = delete;
    KeptNames& operator=(const KeptNames&) = delete;

private:
    static Set<String>& Kept()
    {
        static Set<String>* kept = new Set<String>;
        return *kept;
    }
    Set<String>& mNames;
};

void RemoveIfThere(FileSys_Directory& folder, const String& name)
{
    if (folder.Exists(name))
        folder.DeleteFile(name);
}

} // namespace

bool SaveGame::Save(const String& name, bool withImage)
{
    HardwareExitHold hold;
    FileSysBase* fs = FileSysBase::Get();
    Ptr<FileSys_Directory> user = fs ? fs->GetDirectory(FileSysBase::kUserDirectory) : Ptr<FileSys_Directory>();
    const String fileName = SaveFileName(name);
    if (!user || fileName.empty()) {
        ConsoleOut(kConsoleLevelNotice, "FileSystem") << "SaveGame::Save: \"" << name << "\" does not name a save in the user folder.\n";
        return false;
    }
    const String folderPath = fs->GetDirectoryPath(FileSysBase::kUserDirectory);
    const String path = folderPath + fileName;

    SaveGame record;
    record.mLuaDoFile = ScriptManager::GetLastLoadedScriptName();
    RecordSavedAgents(record.mAgentInfo);
    // The record's set of names is the one of the last save, whose entries the capture keeps where
    // the names are the same (thousands of entries not made and dropped again); it goes back when
    // the record goes.
    KeptNames keptNames(record.mRuntimePropNames);
    // The sets are serialised while the capture holds them; the save needs no handle of its own.
    std::vector<uint32_t> memoryOrder;
    SetPieces pieces;
    CaptureRuntimePropertyNames(record.mRuntimePropNames, memoryOrder,
                                [&pieces](PropertySet& set, uint32_t rank) { pieces.Add(set, rank); });
    const bool piecesMade = pieces.Finish(memoryOrder.size());

    const String temporary = FileReplacement::TemporaryName(fileName);
    MetaStream stream;
    if (!stream.Open(folderPath + temporary, eMetaStream_Write))
        return false;
    // The stream's file is the temporary file itself, moved into place below.
    stream.SetWriteInPlace(true);
    // Its close reads the file back and compares it with the bytes written. The bytes came from
    // serialising the sets, so they are not parsed again: a load reads and checks the whole file
    // before it uses any of it.
    stream.SetReadBackCheck(true);
    const bool written = piecesMade && WritePartA(stream, record, pieces, memoryOrder);
    const bool closed = stream.Close();
    if (!written || !closed) {
        RemoveIfThere(*user, temporary);
        ConsoleOut(kConsoleLevelNotice, "FileSystem") << "SaveGame::Save: Unable to write \"" << path << "\".\n";
        return false;
    }

    if (withImage && !AppendSaveImage(*user, temporary, fileName)) {
        RemoveIfThere(*user, temporary);
        ConsoleOut(kConsoleLevelNotice, "FileSystem") << "SaveGame::Save: Unable to add the save image to \"" << path << "\".\n";
        return false;
    }

    if (!FileReplacement::Replace(*user, temporary, fileName)) {
        ConsoleOut(kConsoleLevelNotice, "FileSystem") << "SaveGame::Save: Unable to replace \"" << path << "\".\n";
        return false;
    }

    GameEngine::SavePrefs(false);
    ConsoleOut(kConsoleLevelMessage, "FileSystem") << "Created \"" << path << "\".\n";
    return true;
}
