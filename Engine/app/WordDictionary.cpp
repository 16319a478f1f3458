/*
 * Holds one process-wide word set, split into buckets by hash so that a look-up searches a small
 * part of it. Load clears the set and refills it through ReadWords, which pulls records from a
 * Reader. Match and MatchSubString both rely on Holds, which finds a word only because it picks
 * the bucket with the same BucketOf that was used for storing.
 */
#include "app/WordDictionary.h"

#include <algorithm>
#include <vector>

#include "core/console/ConsoleBase.h"
#include "core/container/Set.h"
#include "core/string/Symbol.h"
#include "platform/os/OsFile.h"
#include "resources/files/FileSysBase.h"

namespace {

constexpr int kBucketCount = 256;
constexpr int kHeaderSize = 4;
constexpr int kMinWordRecord = 3;
constexpr int kMaxWordRecord = 6;

struct Dictionary {
    std::vector<Set<String>> buckets;  // empty until the first load
    size_t longestWord = 0;
};

Dictionary& GetDictionary()
{
    static Dictionary dictionary;
    return dictionary;
}

// The shift leaves 0 to 255, a valid index into kBucketCount buckets: a hash of 0xAB12CD34 gives
// 171.
int BucketOf(const char* text, size_t length)
{
    return (int)(ComputeCRC32(0, text, (uint32_t)length) >> 24);
}

bool Holds(const Dictionary& d, const String& word)
{
    if (d.buckets.empty())
        return false;
    const Set<String>& bucket = d.buckets[BucketOf(word.c_str(), word.size())];
    return bucket.find(word) != bucket.end();
}

// Sequential reads of an open file through a small buffer.
class Reader {
public:
    explicit Reader(os::FileHandle file) : mFile(file) {}

    // False when fewer than count bytes remain.
    bool Read(uint8_t* out, size_t count)
    {
        for (size_t i = 0; i < count; ++i) {
            // Refills just when the buffer is used up, so a record may straddle two fills.
            if (mPos == mEnd && !Fill())
                return false;
            out[i] = mBuffer[mPos++];
        }
        return true;
    }

private:
    bool Fill()
    {
        uint32_t read = 0;
        if (!os::ReadFile(mFile, mBuffer, sizeof(mBuffer), &read) || read == 0)
            return false;
        mPos = 0;
        mEnd = read;
        return true;
    }

    os::FileHandle mFile;
    uint8_t mBuffer[4096];
    uint32_t mPos = 0;
    uint32_t mEnd = 0;
};

void ReadWords(Dictionary& d, os::FileHandle file, const String& fileName)
{
    Reader reader(file);
    uint8_t header[kHeaderSize];
    if (!reader.Read(header, kHeaderSize))
        return;
    uint8_t length = 0;
    // A length byte cannot exceed 255, so every record fits.
    uint8_t record[255];
    while (reader.Read(&length, 1)) {
        if (!reader.Read(record, length)) {
            ConsoleOut(kConsoleLevelNotice) << "DictionaryLoad: \"" << fileName << "\" ends inside a record\n";
            return;
        }
        // Tested after the bytes are read, so that a skipped record still leaves the reader at the
        // next length byte.
        if (length < kMinWordRecord || length > kMaxWordRecord)
            continue;
        // Without a zero byte the search gives the end and the whole record counts; the five bytes
        // C, A, T, 0, 0 give size 3.
        const size_t size = std::find(record, record + length, 0) - record;
        String word(reinterpret_cast<const char*>(record), size);
        word.ToUpper();
        d.buckets[BucketOf(word.c_str(), word.size())].insert(word);
        d.longestWord = std::max(d.longestWord, word.size());
    }
}

} // namespace

namespace WordDictionary {

void Load(const String& fileName)
{
    Dictionary& d = GetDictionary();
    // Drops the old words before the file is opened, and creates the buckets that ReadWords
    // indexes without a check.
    d.buckets.assign(kBucketCount, Set<String>());
    d.longestWord = 0;

    if (FileSysBase* fs = FileSysBase::Get())
        if (Ptr<FileSys_Directory> gameData = fs->GetDirectory(FileSysBase::kGameDataDirectory))
            gameData->MakeCurrent();
    os::FileHandle file = os::CreateFile(fileName.c_str(), os::kGenericRead, os::kOpenExisting);
    if (!file)
        return;
    ReadWords(d, file, fileName);
    os::CloseHandle(file);
}

bool Match(const String& word) { return Holds(GetDictionary(), word); }

bool MatchSubString(const String& text, int minimum, String* word)
{
    const Dictionary& d = GetDictionary();
    String upper = text;
    upper.ToUpper();
    const size_t length = upper.size();
    // No word is longer than the longest loaded, so longer candidates are not looked up.
    const size_t lowest = (size_t)std::max(minimum, 1);
    // Lengths go down and positions go up, so the first hit is the longest, leftmost word. With
    // CAT and CATS loaded, "xcats" starts at n = 4, misses XCAT at p = 0 and returns CATS at p =
    // 1. An empty dictionary has longestWord 0, which skips the loop and leaves *word untouched.
    for (size_t n = std::min(length, d.longestWord); n >= lowest && n > 0; --n) {
        for (size_t p = 0; p + n <= length; ++p) {
            if (upper[p] == ' ')
                continue;
            String candidate(upper.c_str() + p, n);
            if (Holds(d, candidate)) {
                *word = candidate;
                return true;
            }
        }
    }
    return false;
}

int GetWordCount()
{
    int count = 0;
    for (const Set<String>& bucket : GetDictionary().buckets)
        count += (int)bucket.size();
    return count;
}

} // namespace WordDictionary
