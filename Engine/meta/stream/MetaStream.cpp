#include "meta/stream/MetaStream.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "core/console/ConsoleBase.h"
#include "meta/MetaClassDescription.h"
#include "meta/stream/SerializedVersionInfo.h"
#include "meta/stream/MetaStreamFiles.h"

// On only while a blocked stream's Close writes its header and body.
static bool sOutputTransform = false;

// The file layer's table. A stream holds a file only after the file layer installed it.
static const MetaStreamFiles* sFiles = nullptr;

namespace Meta {
void InstallStreamFiles(const MetaStreamFiles* pFiles) { sFiles = pFiles; }
const MetaStreamFiles* GetStreamFiles() { return sFiles; }
} // namespace Meta

bool MetaStream::IsOutputTransformOn() { return sOutputTransform; }

namespace {
struct MagicForm {
    uint32_t mMagic;
    int mVersion;
    bool mbBlocked;
    int32_t mB, mN, mM;
};
const MagicForm kMagics[] = {
    {MetaStream::kMagicMBIN, 1, false, 64, 64, 100},   {MetaStream::kMagicMBES, 1, true, 64, 64, 100},
    {MetaStream::kMagicV2a, 2, true, 128, 32, 80},     {MetaStream::kMagicV2b, 2, true, 128, 32, 80},
    {MetaStream::kMagicV2c, 2, true, 128, 32, 80},     {MetaStream::kMagicMTRE, 3, false, 64, 64, 100},
    {MetaStream::kMagicBlocked, 3, true, 256, 8, 24},
};

// One read-ahead buffer kept between streams, so that reading file after file (a load, a
// level's resources) does not ask the system heap for fresh pages each time.
std::mutex sSpareLock;
std::vector<uint8_t> sSpareReadAhead;

void TakeSpare(std::vector<uint8_t>& buffer)
{
    std::lock_guard<std::mutex> lock(sSpareLock);
    if (sSpareReadAhead.capacity() > buffer.capacity())
        buffer.swap(sSpareReadAhead);
}

void GiveSpare(std::vector<uint8_t>& buffer)
{
    std::lock_guard<std::mutex> lock(sSpareLock);
    if (buffer.capacity() > sSpareReadAhead.capacity())
        buffer.swap(sSpareReadAhead);
    std::vector<uint8_t>().swap(buffer);
}

// Likewise one buffer for the bytes of written files, kept only up to a size that files written
// often (saves, preferences) stay below.
constexpr size_t kMaxSpareWrittenBytes = 8u << 20;
std::vector<uint8_t> sSpareWritten;

// A file of `size` bytes takes the kept buffer unless it is far smaller than the bytes the buffer
// holds: a small file (the preferences after every save) would cut the buffer's size down, and
// the next large file would then fill it with zeros again before writing every byte.
void TakeSpareWritten(std::vector<uint8_t>& buffer, size_t size)
{
    std::lock_guard<std::mutex> lock(sSpareLock);
    if (sSpareWritten.capacity() > buffer.capacity() && size >= sSpareWritten.size() / 4)
        buffer.swap(sSpareWritten);
}

void GiveSpareWritten(std::vector<uint8_t>& buffer)
{
    std::lock_guard<std::mutex> lock(sSpareLock);
    if (buffer.capacity() > sSpareWritten.capacity() && buffer.capacity() <= kMaxSpareWrittenBytes)
        buffer.swap(sSpareWritten);
    std::vector<uint8_t>().swap(buffer);
}

void PutU32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = (uint8_t)(v >> (8 * i));
}
} // namespace

MetaStream::MetaStream() = default;

MetaStream::~MetaStream()
{
    Close();
    if (mReadAhead.capacity())
        GiveSpare(mReadAhead);
    if (mWrittenBytes.capacity())
        GiveSpareWritten(mWrittenBytes);
}

void MetaStream::ReleaseWrittenBytes()
{
    // Kept with its size: the next file built over it writes every byte it keeps, and clearing
    // would only make that build fill the bytes with zeros first.
    GiveSpareWritten(mWrittenBytes);
}

bool MetaStream::HasDebugStrings() const { return mpFile ? sFiles->mpHasDebugStrings(mpFile) : true; }
bool MetaStream::HasMemberBlocks() const { return mpFile ? sFiles->mpHasMemberBlocks(mpFile) : true; }

void MetaStream::ResetBlocks()
{
    mCipher.Init();
    std::memset(mBlockBuffer, 0, (size_t)mBlockSize);
    mBlockIndex = 0;
    mInBlockPosition = 0;
    mBlockFill = 0;
    DropReadAhead();
}

// Bytes read ahead but not yet taken into blocks go back to the file, so that the file stands
// where a block-by-block read would have left it.
void MetaStream::DropReadAhead()
{
    if (mReadAheadUsed < mReadAheadFill && mpFile)
        sFiles->mpSeek(mpFile, mReadAheadStart + mReadAheadUsed, 0);
    mReadAheadFill = 0;
    mReadAheadUsed = 0;
}

// Block k is enciphered when k % N == 0, else kept plain when k % M == 0, else inverted.
void MetaStream::TransformBlock(uint8_t* block, bool forward)
{
    if (mBlockIndex % mCipherPeriod == 0) {
        if (forward)
            mCipher.Encrypt(block, (unsigned)mBlockSize);
        else
            mCipher.Decrypt(block, (unsigned)mBlockSize);
    } else if (mBlockIndex % mPlainPeriod != 0) {
        // The size is read once: the block could alias the stream's own fields, and the loop
        // then runs byte by byte.
        const int32_t size = mBlockSize;
        for (int32_t i = 0; i < size; ++i)
            block[i] = (uint8_t)~block[i];
    }
}

int32_t MetaStream::GetLogicalPosition() const
{
    if (!mpFile)
        return 0;
    if (mbBlocked && IsReading() && mInBlockPosition > 0)
        return mBlockFilePosition + mInBlockPosition;
    if (IsReading() && mReadAheadFill > 0)
        return (int32_t)(mReadAheadStart + mReadAheadUsed);
    if (mWriteFill > 0)
        return (int32_t)(mWriteStart + mWriteFill);
    return (int32_t)sFiles->mpGetPosition(mpFile);
}

uint32_t MetaStream::GetRemainingBytes() const
{
    if (!mpFile)
        return 0;
    const int64_t size = sFiles->mpGetSize(mpFile);
    const int64_t pos = GetLogicalPosition();
    return size > pos ? (uint32_t)std::min<int64_t>(size - pos, UINT32_MAX) : 0;
}

// Reads the rest of the file (limit bytes at most, whole blocks) in one call.
bool MetaStream::FillReadAhead(uint32_t limit)
{
    const int64_t position = sFiles->mpGetPosition(mpFile);
    const int64_t size = sFiles->mpGetSize(mpFile);
    int64_t want = size > position ? size - position : 0;
    if (want > (int64_t)limit)
        want = limit - limit % (uint32_t)mBlockSize;
    // A file that tells no size still reads block by block.
    if (want < mBlockSize)
        want = mBlockSize;
    // A file held in memory lends its bytes: the read-ahead is a window onto them, and the file
    // moves past them as a read would have moved it.
    int64_t viewed = 0;
    if (const uint8_t* view = sFiles->mpViewBytes ? sFiles->mpViewBytes(mpFile, &viewed) : nullptr) {
        const int64_t got = std::min(want, viewed);
        sFiles->mpSeek(mpFile, position + got, 0);
        mpReadAheadBytes = view;
        mReadAheadStart = position;
        mReadAheadUsed = 0;
        mReadAheadFill = got > 0 ? (uint32_t)got : 0;
        return mReadAheadFill > 0;
    }
    if (mReadAhead.size() < (size_t)want) {
        if (mReadAhead.empty())
            TakeSpare(mReadAhead);
        mReadAhead.resize((size_t)want);
    }
    int32_t got = sFiles->mpRead(mpFile, mReadAhead.data(), (int32_t)want);
    mpReadAheadBytes = mReadAhead.data();
    mReadAheadStart = position;
    mReadAheadUsed = 0;
    mReadAheadFill = got > 0 ? (uint32_t)got : 0;
    return mReadAheadFill > 0;
}

bool MetaStream::LoadNextBlock()
{
    int32_t got = 0;
    if (mReadAheadUsed < mReadAheadFill || FillReadAhead(kReadAheadBytes)) {
        got = (int32_t)std::min<uint32_t>((uint32_t)mBlockSize, mReadAheadFill - mReadAheadUsed);
        mBlockFilePosition = (int32_t)(mReadAheadStart + mReadAheadUsed);
        std::memcpy(mBlockBuffer, mpReadAheadBytes + mReadAheadUsed, (size_t)got);
        mReadAheadUsed += (uint32_t)got;
    } else {
        mBlockFilePosition = (int32_t)sFiles->mpGetPosition(mpFile);
    }
    if (got == mBlockSize)
        TransformBlock(mBlockBuffer, false);
    ++mBlockIndex;
    mBlockFill = got;
    return got > 0;
}

uint32_t MetaStream::ReadDataSlow(void* dst, uint32_t count)
{
    if (count == 0 || !mpFile)
        return 0;
    if (!mbBlocked) {
        const uint32_t got = ReadPlain(static_cast<uint8_t*>(dst), count);
        if (got < count)
            SetFailed();
        return got;
    }
    auto* out = static_cast<uint8_t*>(dst);
    uint32_t delivered = 0;
    while (delivered < count) {
        if (mInBlockPosition == 0 && !LoadNextBlock()) {
            SetFailed();
            break;
        }
        uint32_t available = (uint32_t)(mBlockFill - mInBlockPosition);
        uint32_t take = std::min(available, count - delivered);
        std::memcpy(out + delivered, mBlockBuffer + mInBlockPosition, take);
        delivered += take;
        mInBlockPosition += (int32_t)take;
        if (mInBlockPosition >= mBlockFill) {
            bool shortBlock = mBlockFill < mBlockSize;
            mInBlockPosition = 0;
            if (shortBlock && delivered < count) {
                // The plain tail was the end of the file.
                SetFailed();
                break;
            }
        }
    }
    return delivered;
}

// An unblocked read: what was read ahead first, then a large rest straight from the file and a
// small one through a fresh read-ahead. The file stands after the read-ahead's bytes, so it is
// where a direct read of the rest begins.
uint32_t MetaStream::ReadPlain(uint8_t* dst, uint32_t count)
{
    uint32_t delivered = std::min(count, mReadAheadFill - mReadAheadUsed);
    if (delivered != 0) {
        std::memcpy(dst, mpReadAheadBytes + mReadAheadUsed, delivered);
        mReadAheadUsed += delivered;
    }
    while (delivered < count) {
        const uint32_t rest = count - delivered;
        if (rest >= kDirectReadBytes || !IsReading()) {
            mReadAheadFill = 0;
            mReadAheadUsed = 0;
            const int32_t got = sFiles->mpRead(mpFile, dst + delivered, (int32_t)rest);
            return delivered + (got > 0 ? (uint32_t)got : 0);
        }
        if (!FillReadAhead(kPlainReadAheadBytes))
            break;
        const uint32_t take = std::min(rest, mReadAheadFill);
        std::memcpy(dst + delivered, mpReadAheadBytes, take);
        mReadAheadUsed = take;
        delivered += take;
        if (take < rest)
            break; // the file ended
    }
    return delivered;
}

uint32_t MetaStream::WriteDataSlow(const void* src, uint32_t count)
{
    if (count == 0 || !mpFile)
        return 0;
    if (!sOutputTransform) {
        if (mbCollectWrites && mbKeepWrites)
            return KeepWrite(src, count);
        if (mbCollectWrites && count > kWriteBufferBytes - mWriteFill)
            FlushWrites();
        if (mbCollectWrites && count < kWriteBufferBytes) {
            if (mWriteFill == 0) {
                if (mWriteBuffer.empty())
                    mWriteBuffer.resize(kWriteBufferBytes);
                mWriteStart = sFiles->mpGetPosition(mpFile);
            }
            std::memcpy(mWriteBuffer.data() + mWriteFill, src, count);
            mWriteFill += count;
            return count;
        }
        int32_t written = sFiles->mpWrite(mpFile, src, (int32_t)count);
        if (written < 0)
            written = 0;
        // A short write (a full disk) fails the stream: closing it then writes no file.
        if ((uint32_t)written < count)
            SetFailed();
        return (uint32_t)written;
    }
    const auto* in = static_cast<const uint8_t*>(src);
    for (uint32_t i = 0; i < count;) {
        const uint32_t take = std::min(count - i, (uint32_t)(mBlockSize - mInBlockPosition));
        std::memcpy(mBlockBuffer + mInBlockPosition, in + i, take);
        mInBlockPosition += (int32_t)take;
        i += take;
        if (mInBlockPosition == mBlockSize)
            FlushBlock();
    }
    return count;
}

uint32_t MetaStream::KeepWrite(const void* src, uint32_t count)
{
    if (count > kMaxKeptWriteBytes - mWriteFill) {
        SetFailed();
        return 0;
    }
    if (mWriteFill == 0)
        mWriteStart = sFiles->mpGetPosition(mpFile);
    const size_t end = (size_t)mWriteFill + count;
    if (end > mWriteBuffer.size())
        mWriteBuffer.resize(std::min<size_t>(std::max<size_t>({end, 2 * mWriteBuffer.size(), kWriteBufferBytes}),
                                             kMaxKeptWriteBytes));
    mWriteCapacity = (uint32_t)mWriteBuffer.size();
    std::memcpy(mWriteBuffer.data() + mWriteFill, src, count);
    mWriteFill = (uint32_t)end;
    return count;
}

void MetaStream::KeepWrites(std::vector<uint8_t>& bytes)
{
    if (mbKeepWrites)
        return;
    FlushWrites();
    mWriteBuffer.swap(bytes);
    if (mWriteBuffer.size() > kMaxKeptWriteBytes)
        mWriteBuffer.resize(kMaxKeptWriteBytes);
    mWriteCapacity = std::max<uint32_t>((uint32_t)mWriteBuffer.size(), kWriteBufferBytes);
    if (mWriteBuffer.size() < mWriteCapacity)
        mWriteBuffer.resize(mWriteCapacity);
    mbKeepWrites = true;
}

uint32_t MetaStream::TakeKeptWrites(std::vector<uint8_t>& bytes)
{
    if (!mbKeepWrites)
        return 0;
    const uint32_t fill = mWriteFill;
    mWriteBuffer.swap(bytes);
    // The buffer of ordinary collected writes is made again at its next use.
    std::vector<uint8_t>().swap(mWriteBuffer);
    mWriteFill = 0;
    mWriteCapacity = kWriteBufferBytes;
    mbKeepWrites = false;
    return fill;
}

void MetaStream::FlushWrites()
{
    const uint32_t fill = mWriteFill;
    mWriteFill = 0;
    if (fill == 0 || !mpFile)
        return;
    // A short write (a full disk) fails the stream: closing it then writes no file.
    const int32_t written = sFiles->mpWrite(mpFile, mWriteBuffer.data(), (int32_t)fill);
    if (written < 0 || (uint32_t)written < fill)
        SetFailed();
}

void MetaStream::FlushBlock()
{
    TransformBlock(mBlockBuffer, true);
    mBlockFilePosition = (int32_t)sFiles->mpGetPosition(mpFile);
    if (sFiles->mpWrite(mpFile, mBlockBuffer, mBlockSize) != mBlockSize)
        SetFailed();
    ++mBlockIndex;
    mInBlockPosition = 0;
}

// A text as the stream stores it: its length, then its bytes.
void MetaStream::WriteText(const char* text, uint32_t length)
{
    uint8_t word[4];
    PutU32(word, length);
    WriteData(word, 4);
    WriteData(text, length);
}

void MetaStream::SerializeString(String& text)
{
    if (IsWriting()) {
        WriteText(text.data(), (uint32_t)text.size());
        return;
    }
    uint32_t len = 0;
    if (ReadData(&len, 4) != 4 || len == 0)
        return;
    if (len > GetRemainingBytes()) {
        SetFailed();
        return;
    }
    String buffer(len, '\0');
    uint32_t got = ReadData(buffer.data(), len);
    buffer.resize(got);
    // The text ends at its first NUL.
    size_t nul = buffer.find('\0');
    if (nul != String::npos)
        buffer.resize(nul);
    text = std::move(buffer);
}

void MetaStream::SerializeStdString(std::string& text)
{
    if (IsWriting()) {
        WriteText(text.data(), (uint32_t)text.size());
        return;
    }
    // A text that reads as nothing leaves the old one.
    String s(text.c_str(), text.size());
    SerializeString(s);
    text.assign(s.data(), s.size());
}

void MetaStream::SkipForward(uint32_t count)
{
    uint8_t discard[512];
    while (count > 0) {
        uint32_t step = std::min<uint32_t>(count, sizeof(discard));
        uint32_t got = ReadData(discard, step);
        if (got < step)
            break;
        count -= step;
    }
}

int32_t MetaStream::Seek(int32_t offset, int origin)
{
    if (!mpFile)
        return 0;
    FlushWrites();
    if (!IsReading())
        return (int32_t)sFiles->mpSeek(mpFile, offset, origin);
    if (!mbBlocked) {
        // A move within what was read ahead stays there; any other gives the rest back first,
        // so that the file stands at the logical position the offset counts from.
        const int64_t current = GetLogicalPosition();
        const int64_t target = origin == 0 ? offset : origin == 1 ? current + offset : sFiles->mpGetSize(mpFile) + offset;
        if (mReadAheadFill > 0 && target >= mReadAheadStart && target <= mReadAheadStart + mReadAheadFill) {
            mReadAheadUsed = (uint32_t)(target - mReadAheadStart);
            return (int32_t)target;
        }
        DropReadAhead();
        return (int32_t)sFiles->mpSeek(mpFile, offset, origin);
    }
    // A blocked stream that is read moves forward by reading through the transform.
    int32_t current = GetLogicalPosition();
    int64_t target = origin == 0 ? offset : origin == 1 ? (int64_t)current + offset : (int64_t)sFiles->mpGetSize(mpFile) + offset;
    if (target > current)
        SkipForward((uint32_t)std::min<int64_t>(target - current, INT32_MAX));
    return GetLogicalPosition();
}

void MetaStream::Skip(int32_t count) { Seek(count, 1); }

void MetaStream::BeginBlock()
{
    // Room for the marks of nested blocks is made at the first block: a stream that fails to
    // open or reads no block takes no memory for them.
    if (mMarks.capacity() == 0)
        mMarks.reserve(64);
    int32_t pos = GetLogicalPosition();
    if (IsWriting()) {
        mMarks.push_back(pos);
        uint8_t word[4];
        PutU32(word, (uint32_t)pos);
        WriteData(word, 4);
        return;
    }
    uint32_t length = 0;
    if (ReadData(&length, 4) != 4)
        length = 4;
    int64_t end = (int64_t)pos + length;
    int64_t size = mpFile ? sFiles->mpGetSize(mpFile) : 0;
    if (length < 4) {
        SetFailed();
        end = (int64_t)pos + 4;
    }
    if (end > size) {
        SetFailed();
        end = size;
    }
    mMarks.push_back((int32_t)end);
}

void MetaStream::EndBlock()
{
    if (mMarks.empty())
        return;
    int32_t mark = mMarks.back();
    mMarks.pop_back();
    if (!mpFile)
        return;
    if (IsWriting()) {
        const int32_t end = GetLogicalPosition();
        uint8_t word[4];
        PutU32(word, (uint32_t)(end - mark));
        // The length word of a block that began within the collected writes is filled in there.
        if (mWriteFill > 0 && mark >= mWriteStart && (int64_t)mark + 4 <= mWriteStart + mWriteFill) {
            std::memcpy(mWriteBuffer.data() + (mark - mWriteStart), word, 4);
            return;
        }
        FlushWrites();
        sFiles->mpSeek(mpFile, mark, 0);
        if (sFiles->mpWrite(mpFile, word, 4) != 4)
            SetFailed();
        sFiles->mpSeek(mpFile, end, 0);
        return;
    }
    int32_t pos = GetLogicalPosition();
    if (pos < mark) {
        Seek(mark, 0);  // unread content of the block is skipped
    } else if (pos > mark) {
        // The member read past its block: the data does not match its layout.
        SetFailed();
        if (!mbBlocked)
            Seek(mark, 0);
    }
}

void MetaStream::SeekToBlockMark()
{
    if (!mMarks.empty())
        Seek(mMarks.back(), 0);
}

MetaStream::VersionEntry* MetaStream::AddVersion(const SerializedVersionInfo* info)
{
    for (VersionEntry& e : mVersions)
        if (e.mTypeSymbol == info->mTypeSymbol)
            return &e;
    mVersions.push_back({info->mTypeSymbol, info->mVersionCrc});
    return &mVersions.back();
}

MetaStream::VersionEntry* MetaStream::FindVersion(const MetaClassDescription* desc)
{
    for (VersionEntry& e : mVersions)
        if (desc->MatchesSymbol(e.mTypeSymbol))
            return &e;
    return nullptr;
}

bool MetaStream::ReadHeaderWord(uint32_t& value)
{
    value = 0;
    if (GetRemainingBytes() == 0)
        return true;
    return ReadData(&value, 4) == 4;
}

void MetaStream::ResolveLegacyTypeName(const String& name, VersionEntry& entry)
{
    String current = name;
    MetaClassDescription* d = MetaClassDescription::FindBySymbol(Symbol(current));
    if (!d) {
        current = Meta::CleanTypeName(current);
        d = MetaClassDescription::FindBySymbol(Symbol(current));
    }
    if (!d) {
        current = Meta::ConvertLegacyTypeName(current);
        d = MetaClassDescription::FindBySymbol(Symbol(current));
    }
    if (d) {
        entry.mTypeSymbol = d->mTypeSymbol;
        return;
    }
    ConsoleOut(kConsoleLevelDetail) << "Warning! Didn't find meta class desription for \"" << current << "\"\n";
    entry.mTypeSymbol = Symbol(current);
}

bool MetaStream::ReadHeader(int32_t startOffset, bool* pUnknownMagic)
{
    // Nothing read ahead from an earlier file of this stream counts.
    mReadAheadFill = 0;
    mReadAheadUsed = 0;
    if (pUnknownMagic)
        *pUnknownMagic = false;
    if (startOffset > 0)
        sFiles->mpSeek(mpFile, startOffset, 0);
    uint32_t magic = kMagicMBIN;
    uint8_t bytes[4];
    if (sFiles->mpRead(mpFile, bytes, 4) == 4)
        magic = (uint32_t)bytes[0] | ((uint32_t)bytes[1] << 8) | ((uint32_t)bytes[2] << 16) | ((uint32_t)bytes[3] << 24);
    const MagicForm* form = nullptr;
    for (const MagicForm& m : kMagics)
        if (m.mMagic == magic)
            form = &m;
    if (!form) {
        ConsoleOut(kConsoleLevelMessage, "FileSystem") << "MetaStream::Open: \"" << mPath << "\" is not a meta stream file.\n";
        SetFailed();
        if (pUnknownMagic)
            *pUnknownMagic = true;
        return false;
    }
    if (form->mbBlocked) {
        mbBlocked = true;
        mBlockSize = form->mB;
        mCipherPeriod = form->mN;
        mPlainPeriod = form->mM;
        ResetBlocks();
    }
    uint32_t count = 0;
    if (!ReadHeaderWord(count) || count > kMaxTypeCount) {
        SetFailed();
        return false;
    }
    uint32_t smallestEntry = form->mVersion == 3 ? 12u : 8u;
    if ((uint64_t)count * smallestEntry > GetRemainingBytes()) {
        SetFailed();
        return false;
    }
    mVersions.clear();
    mVersions.reserve(count);
    for (uint32_t i = 0; i < count && !Failed(); ++i) {
        VersionEntry e;
        if (form->mVersion == 3) {
            uint32_t words[2] = {0, 0};
            ReadData(words, 8);
            e.mTypeSymbol = Symbol::FromCrc((unsigned long long)words[0] | ((unsigned long long)words[1] << 32));
        } else {
            String name;
            SerializeString(name);
            ResolveLegacyTypeName(name, e);
        }
        ReadData(&e.mVersionCrc, 4);
        mVersions.push_back(e);
    }
    return !Failed();
}

// The file is built whole in memory (magic, type table, body, then the block transform over all
// after the magic) and written in one call.
bool MetaStream::WriteHeaderAndBody(FileInterface* target, FileInterface* body, int32_t bodyLength)
{
    mpFile = target;
    if (BuildOutput(body, bodyLength)) {
        const int32_t total = (int32_t)mWrittenBytes.size();
        if (sFiles->mpWrite(target, mWrittenBytes.data(), total) != total)
            SetFailed();
    }
    ReleaseWrittenBytes();
    mpFile = nullptr;
    return !Failed();
}

bool MetaStream::BuildOutput(FileInterface* body, int32_t bodyLength)
{
    // A blocked body is what was written up to the stream's position, read from where the body
    // stands; a plain one is the whole body file.
    int32_t length = std::max(bodyLength, 0);
    if (!mbBlocked) {
        const int64_t size = sFiles->mpGetSize(body);
        if (size < 0 || size > INT32_MAX)
            SetFailed();
        length = size < 0 || size > INT32_MAX ? 0 : (int32_t)size;
    }
    // Every byte up to the file's size is written below: the buffer (one kept from an earlier
    // file, say) is only sized, not cleared.
    const size_t start = 8 + 12 * mVersions.size();
    if (mWrittenBytes.capacity() == 0)
        TakeSpareWritten(mWrittenBytes, start + (size_t)length);
    mWrittenBytes.resize(start + (size_t)length);
    uint8_t* header = mWrittenBytes.data();
    PutU32(header, mbBlocked ? kMagicBlocked : kMagicMTRE);
    PutU32(header + 4, (uint32_t)mVersions.size());
    for (size_t i = 0; i < mVersions.size(); ++i) {
        const VersionEntry& e = mVersions[i];
        uint8_t* entry = header + 8 + 12 * i;
        PutU32(entry, (uint32_t)e.mTypeSymbol.mCrc64);
        PutU32(entry + 4, (uint32_t)(e.mTypeSymbol.mCrc64 >> 32));
        PutU32(entry + 8, e.mVersionCrc);
    }
    // A blocked file has its whole blocks from after the magic transformed (a shorter tail stays
    // plain). The body is read a piece at a time and each block transformed once its bytes are
    // in, while they are still in the processor's caches.
    if (mbBlocked)
        ResetBlocks();
    size_t transformed = 4;
    auto transformWholeBlocks = [&](size_t end) {
        sOutputTransform = true;
        for (; transformed + (size_t)mBlockSize <= end; transformed += (size_t)mBlockSize) {
            TransformBlock(mWrittenBytes.data() + transformed, true);
            ++mBlockIndex;
        }
        sOutputTransform = false;
    };
    if (length > 0) {
        const int64_t position = sFiles->mpGetPosition(body);
        if (!mbBlocked)
            sFiles->mpSeek(body, 0, 0);
        constexpr int32_t kPiece = 32 << 10;
        int32_t got = 0;
        while (got < length) {
            const int32_t want = mbBlocked ? std::min(kPiece, length - got) : length - got;
            const int32_t read = sFiles->mpRead(body, mWrittenBytes.data() + start + got, want);
            got += std::clamp(read, 0, want);
            if (read != want)
                break;
            if (mbBlocked)
                transformWholeBlocks(start + (size_t)got);
        }
        if (!mbBlocked)
            sFiles->mpSeek(body, position, 0);
        if (got != length) {
            SetFailed();
            mWrittenBytes.resize(start + (size_t)got);
        }
    }
    if (mbBlocked)
        transformWholeBlocks(mWrittenBytes.size());
    return !Failed();
}

bool MetaStream::Open(const String& path, MetaStreamMode mode, int32_t startOffset)
{
    mVersions.clear();
    mChangedLayoutDepth = 0;
    mbChangedLayoutTooDeep = false;
    mMode = mode;
    mName = path.FileName();
    mWriteFill = 0;
    mWriteCapacity = kWriteBufferBytes;
    mbKeepWrites = false;
    const bool opened = sFiles && sFiles->mpOpen(*this, path, mode, startOffset);
    mbCollectWrites = opened && mode != eMetaStream_Read;
    return opened;
}

bool MetaStream::Close()
{
    if (!mpFile)
        return true;
    FlushWrites();
    mbCollectWrites = false;
    // Bytes read ahead may lie in the file's own memory: none is taken once the file is closed.
    if (IsReading()) {
        mReadAheadFill = 0;
        mReadAheadUsed = 0;
    }
    return sFiles->mpClose(*this);
}
