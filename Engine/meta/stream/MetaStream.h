#pragma once
// The binary stream through which every engine file is read and written. It owns the file, hides
// the optional block transform (part of the blocks enciphered, part inverted, part plain), keeps
// the stack of length blocks around serialised members, and keeps the file's type table of
// (type Symbol, version CRC) pairs.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/string/String.h"
#include "core/string/Symbol.h"
#include "core/cipher/Blowfish.h"

class FileInterface;
class MetaClassDescription;
struct SerializedVersionInfo;
struct SerializedVersionMemberDesc;

enum MetaStreamMode : int32_t {
    eMetaStream_Read = 0,
    eMetaStream_Write = 1,
};

class MetaStream {
public:
    static constexpr uint32_t kStatusFailed = 2;
    static constexpr uint32_t kMaxTypeCount = 1000;
    // Reads of changed layouts nested inside one another, at most. Stored layouts come from
    // version record files, and a record may give a member a type whose own record leads back.
    static constexpr int32_t kMaxChangedLayoutDepth = 64;

    static constexpr uint32_t kMagicMBIN = 0x4D42494E;
    static constexpr uint32_t kMagicMBES = 0x4D424553;
    static constexpr uint32_t kMagicV2a = 0xFB4A1764;
    static constexpr uint32_t kMagicV2b = 0xEB794091;
    static constexpr uint32_t kMagicV2c = 0x64AFDEFB;
    static constexpr uint32_t kMagicMTRE = 0x4D545245;
    static constexpr uint32_t kMagicBlocked = 0x64AFDEAA;

    struct VersionEntry {
        Symbol mTypeSymbol;
        uint32_t mVersionCrc = 0;
    };

    struct MissingTypeHandler {
        bool (*mpFn)(MetaStream* stream, const SerializedVersionMemberDesc* member, void* userWord) = nullptr;
        void* mpUserWord = nullptr;
    };

    MetaStream();
    ~MetaStream();
    MetaStream(const MetaStream&) = delete;
    MetaStream& operator=(const MetaStream&) = delete;

    // Reading finds the bare name through the file system's search list; writing builds the body
    // in memory and Close writes the file.
    [[nodiscard]] bool Open(const String& path, MetaStreamMode mode, int32_t startOffset = 0);
    // Ends the stream. A written stream's file is replaced in one step: the header and body go to
    // a fresh temporary file beside it, which takes the file's name only once every byte was
    // written and flushed to disk; a file that already holds exactly those bytes is left as it
    // is. False, with the previous file untouched and the stream failed, when the stream had
    // failed before or any write, the flush or the rename fails.
    bool Close();
    // For a writer whose target is itself a temporary file that it moves into place later (a
    // save game): Close creates the target fresh (a stale file or link of the name removed first,
    // nothing written through a link) and writes it directly, flushed to disk.
    void SetWriteInPlace(bool inPlace) { mbWriteInPlace = inPlace; }
    // With a target written in place: Close reads the file back after it was flushed and
    // compares it with the bytes it wrote; a difference fails the close.
    void SetReadBackCheck(bool check) { mbReadBackCheck = check; }
    // The bytes BuildOutput made, kept until released (the file layer compares them with the
    // file it wrote, or with the file already there).
    const std::vector<uint8_t>& GetWrittenBytes() const { return mWrittenBytes; }
    // The buffer is kept for the next file built (the largest so far, up to a few megabytes): a
    // save of megabytes would otherwise be built in fresh pages from the system every time.
    void ReleaseWrittenBytes();

    // Bytes delivered; a read past the end delivers what is there and sets the failure status.
    uint32_t ReadData(void* dst, uint32_t count)
    {
        // Most reads of a blocked file take a few bytes from within the current block.
        if (mbBlocked && mInBlockPosition > 0 && mpFile && count < (uint32_t)(mBlockFill - mInBlockPosition)) {
            std::memcpy(dst, mBlockBuffer + mInBlockPosition, count);
            mInBlockPosition += (int32_t)count;
            return count;
        }
        // And most reads of an unblocked file a few bytes from what was read ahead.
        if (!mbBlocked && count != 0 && count <= mReadAheadFill - mReadAheadUsed) {
            std::memcpy(dst, mpReadAheadBytes + mReadAheadUsed, count);
            mReadAheadUsed += count;
            return count;
        }
        return ReadDataSlow(dst, count);
    }
    uint32_t WriteData(const void* src, uint32_t count)
    {
        // Most writes are a few bytes more into collected writes that have room for them.
        if (mWriteFill != 0 && count <= mWriteCapacity - mWriteFill) {
            std::memcpy(mWriteBuffer.data() + mWriteFill, src, count);
            mWriteFill += count;
            return count;
        }
        return WriteDataSlow(src, count);
    }
    void SerializeString(String& text);
    void SerializeStdString(std::string& text);

    void BeginBlock();
    void EndBlock();
    void SeekToBlockMark();
    int32_t Seek(int32_t offset, int origin);
    void Skip(int32_t count);

    VersionEntry* AddVersion(const SerializedVersionInfo* info);
    VersionEntry* FindVersion(const MetaClassDescription* desc);
    void ResetBlocks();

    int32_t GetLogicalPosition() const;
    // Bytes that remain to be read; counts read from the data are checked against it.
    uint32_t GetRemainingBytes() const;
    bool IsReading() const { return mMode == eMetaStream_Read; }
    bool IsWriting() const { return mMode != eMetaStream_Read; }
    bool Failed() const { return (mStatus & kStatusFailed) != 0; }
    void SetFailed() { mStatus |= kStatusFailed; }
    // The file's queries on the form of its data (true when no file is open).
    bool HasDebugStrings() const;
    bool HasMemberBlocks() const;

    // Reads the magic and the type table of an open file (the file-system half of Open calls it);
    // false when the file is not a meta stream (pUnknownMagic then set) or its table is bad.
    [[nodiscard]] bool ReadHeader(int32_t startOffset, bool* pUnknownMagic = nullptr);
    // Writes magic, type table and the body held in the memory file to the target file; false
    // (and the stream failed) when any byte did not reach it.
    bool WriteHeaderAndBody(FileInterface* target, FileInterface* body, int32_t bodyLength);
    // Builds those bytes in memory only (GetWrittenBytes); false (and the stream failed) when the
    // body could not be read whole.
    bool BuildOutput(FileInterface* body, int32_t bodyLength);

    static bool IsOutputTransformOn();

    std::vector<MissingTypeHandler> mMissingTypeHandlers;
    FileInterface* mpFile = nullptr;
    String mPath;
    String mName;
    MetaStreamMode mMode = eMetaStream_Read;
    std::vector<int32_t> mMarks;
    std::vector<VersionEntry> mVersions;
    String mTargetFolder;
    uint32_t mStatus = 0;
    bool mbBlocked = false;
    bool mbWriteInPlace = false;
    bool mbReadBackCheck = false;
    // A blocked file is read ahead in large pieces (kReadAheadBytes at most), and the blocks are
    // taken from there: mReadAhead holds the bytes from file offset mReadAheadStart, of which
    // mReadAheadUsed went into blocks. An unblocked file is read ahead in smaller pieces
    // (kPlainReadAheadBytes), from which its reads take their bytes; a read of at least
    // kDirectReadBytes goes straight from the file into place.
    static constexpr uint32_t kReadAheadBytes = 4u << 20;
    static constexpr uint32_t kPlainReadAheadBytes = 64u << 10;
    static constexpr uint32_t kDirectReadBytes = 16u << 10;
    std::vector<uint8_t> mReadAhead;
    // Where the read-ahead bytes are: mReadAhead's storage, or the file's own memory when the
    // file holds its bytes in memory (they are then read in place, not copied first).
    const uint8_t* mpReadAheadBytes = nullptr;
    int64_t mReadAheadStart = 0;
    uint32_t mReadAheadFill = 0;
    uint32_t mReadAheadUsed = 0;
    // A stream opened for writing collects its writes here and hands them to the file
    // kWriteBufferBytes at a time (serialisers write a few bytes per call); Close and every move
    // within the file hand them over first. mWriteBuffer holds mWriteFill bytes for file offset
    // mWriteStart. A stream given a file directly writes it directly.
    static constexpr uint32_t kWriteBufferBytes = 8192;
    bool mbCollectWrites = false;
    std::vector<uint8_t> mWriteBuffer;
    int64_t mWriteStart = 0;
    uint32_t mWriteFill = 0;
    // The bytes mWriteBuffer takes before it is handed over: kWriteBufferBytes, or while the
    // stream keeps its writes (KeepWrites) the size the buffer has grown to.
    uint32_t mWriteCapacity = kWriteBufferBytes;
    bool mbKeepWrites = false;
    // Kept writes stop at this many bytes (the stream then fails).
    static constexpr uint32_t kMaxKeptWriteBytes = 1u << 30;

    // A collecting stream keeps every write from here on in memory, in the storage of `bytes`
    // (taken over and grown as needed), instead of handing them to the file kWriteBufferBytes at
    // a time: a caller that takes the bytes itself is spared copying them into the file. A flush
    // (Seek, Close) still hands them to the file.
    void KeepWrites(std::vector<uint8_t>& bytes);
    // Ends KeepWrites: the bytes collected since the last flush go back into `bytes` (which may be
    // larger) and their count is answered; they are then no longer the file's to receive. They
    // stand at file offset mWriteStart.
    uint32_t TakeKeptWrites(std::vector<uint8_t>& bytes);
    // The bytes Close writes (header and enciphered body), written to the file in one piece.
    std::vector<uint8_t> mWrittenBytes;
    Blowfish mCipher;
    uint8_t mBlockBuffer[512] = {};
    int32_t mBlockSize = 64;
    int32_t mCipherPeriod = 64;
    int32_t mPlainPeriod = 100;
    int32_t mBlockFilePosition = 0;
    int32_t mBlockIndex = 0;
    int32_t mInBlockPosition = 0;
    int32_t mBlockFill = 0;  // bytes that the current read block holds (a short tail holds fewer)
    // Changed-layout reads now in progress, and whether one went past kMaxChangedLayoutDepth (the
    // stream has then failed and every changed-layout read of it ends at once).
    int32_t mChangedLayoutDepth = 0;
    bool mbChangedLayoutTooDeep = false;
    // Elements of unknown stored size (they may take no bytes at all) that the container counts
    // read from this stream have claimed; bounded by the stream's size (Meta::ReadContainerCount).
    uint64_t mUnsizedElementsClaimed = 0;
    // When not 0, the largest container count a read of this stream accepts (a caller that knows
    // its data holds small containers sets it while it reads them).
    uint32_t mMaxContainerCount = 0;

private:
    bool ReadHeaderWord(uint32_t& value);
    bool LoadNextBlock();
    bool FillReadAhead(uint32_t limit);
    uint32_t ReadPlain(uint8_t* dst, uint32_t count);
    void DropReadAhead();
    void TransformBlock(uint8_t* block, bool forward);
    uint32_t ReadDataSlow(void* dst, uint32_t count);
    uint32_t WriteDataSlow(const void* src, uint32_t count);
    uint32_t KeepWrite(const void* src, uint32_t count);
    void WriteText(const char* text, uint32_t length);
    void FlushWrites();
    void FlushBlock();
    void SkipForward(uint32_t count);
    void ResolveLegacyTypeName(const String& name, VersionEntry& entry);
};
