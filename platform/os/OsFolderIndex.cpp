/*
 * Finds the on-disk spellings of a name in a folder without regard to ASCII case, from a cached
 * listing per folder path. A lookup stats the folder, reuses the cached index while identity and
 * times still match, and otherwise reads the folder again and stores the result. Stored indexes
 * are never modified, only replaced, so a lookup can go on using its shared pointer while another
 * thread swaps the entry. The mutex covers just the map access, not the disk reads.
 */
#include "platform/os/OsFolderIndex.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace os::internal {

namespace {

// The coarsest timestamp among the file systems in use (FAT keeps even seconds).
constexpr int64_t kTimestampTickNs = 2'000'000'000;
// Indexes kept at most; past it the cache starts again empty.
constexpr size_t kMaxIndexes = 1024;

struct FolderIndex {
    dev_t device = 0;
    ino_t inode = 0;
    struct timespec modified {};
    struct timespec changed {};
    // Read within a timestamp tick of the folder's last change: a missing name may have come
    // since without moving the times.
    bool young = true;
    // No list here is empty, which FindNameNoCase relies on when it takes the first spelling.
    std::unordered_map<std::string, std::vector<std::string>> names; // lower-cased -> on disk
};

std::mutex gMutex;
// Call with gMutex held, and keep it for as long as the reference is used. The map is never
// deleted, so static destruction at exit does not take it away.
std::unordered_map<std::string, std::shared_ptr<const FolderIndex>>& Indexes()
{
    static auto* indexes = new std::unordered_map<std::string, std::shared_ptr<const FolderIndex>>;
    return *indexes;
}
std::atomic<uint64_t> gReadCount{0};

// Bytes outside A-Z stay as they are, so accented letters in UTF-8 names still compare by case.
std::string Lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c + ('a' - 'A'));
    return s;
}

int64_t Nanoseconds(const struct timespec& t) { return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

bool SameTime(const struct timespec& a, const struct timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The change time also catches a modification time that was set back by hand.
bool Describes(const FolderIndex& index, const struct stat& st)
{
    return index.device == st.st_dev && index.inode == st.st_ino &&
           SameTime(index.modified, st.st_mtim) && SameTime(index.changed, st.st_ctim);
}

// The cache key: the folder as given, without a trailing separator ("." for the current one).
std::string KeyOf(const std::string& folder)
{
    if (folder.empty())
        return ".";
    std::string key = folder;
    while (key.size() > 1 && key.back() == '/')
        key.pop_back();
    return key;
}

// Reads the folder into a new index; null when it is not a folder. A folder that cannot be
// listed gets an empty index.
std::shared_ptr<const FolderIndex> ReadFolder(const std::string& key)
{
    // The clock and the folder's times are taken before the listing. A change during the listing
    // then leaves older times in the index, and the next lookup reads again.
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    struct stat st;
    if (stat(key.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return nullptr;
    auto index = std::make_shared<FolderIndex>();
    index->device = st.st_dev;
    index->inode = st.st_ino;
    index->modified = st.st_mtim;
    index->changed = st.st_ctim;
    const int64_t lastChange = std::max(Nanoseconds(st.st_mtim), Nanoseconds(st.st_ctim));
    // Changed at 10.0 s and read at 11.5 s is young, read at 12.5 s is not; a change time ahead of
    // the clock gives a negative age and counts as young.
    index->young = Nanoseconds(now) - lastChange <= kTimestampTickNs;
    ++gReadCount;
    if (DIR* d = opendir(key.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name == "." || name == "..")
                continue;
            index->names[Lower(name)].push_back(name);
        }
        closedir(d);
    }
    for (auto& [lower, spellings] : index->names)
        std::sort(spellings.begin(), spellings.end());
    return index;
}

std::shared_ptr<const FolderIndex> Cached(const std::string& key)
{
    std::lock_guard<std::mutex> g(gMutex);
    auto it = Indexes().find(key);
    return it == Indexes().end() ? nullptr : it->second;
}

void Store(const std::string& key, std::shared_ptr<const FolderIndex> index)
{
    std::lock_guard<std::mutex> g(gMutex);
    auto& indexes = Indexes();
    // Replacing a known key never empties the cache, even at the limit.
    if (indexes.size() >= kMaxIndexes && indexes.find(key) == indexes.end())
        indexes.clear();
    indexes[key] = std::move(index);
}

// The result points into the index and is valid only while that index is held.
const std::vector<std::string>* Find(const FolderIndex& index, const std::string& lower)
{
    auto it = index.names.find(lower);
    return it == index.names.end() ? nullptr : &it->second;
}

} // namespace

FolderLookup FindNamesNoCase(const std::string& folder, const std::string& name,
                             std::vector<std::string>* names, bool* settled)
{
    const std::string key = KeyOf(folder);
    struct stat st;
    if (stat(key.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return FolderLookup::kMissingFolder;

    std::shared_ptr<const FolderIndex> index = Cached(key);
    bool fresh = false;
    if (!index || !Describes(*index, st)) {
        index = ReadFolder(key);
        if (!index)
            return FolderLookup::kMissingFolder;
        Store(key, index);
        fresh = true;
    }
    const std::string lower = Lower(name);
    const std::vector<std::string>* found = Find(*index, lower);
    // A hit in a young index is accepted, but a miss is checked by one more read, unless this call
    // has just read the folder.
    if (!found && index->young && !fresh) {
        index = ReadFolder(key);
        if (!index)
            return FolderLookup::kMissingFolder;
        Store(key, index);
        found = Find(*index, lower);
    }
    // Left untouched when the folder is missing, so the caller sets a starting value.
    if (settled)
        *settled = !index->young;
    if (!found)
        return FolderLookup::kNotFound;
    if (names)
        *names = *found;
    return FolderLookup::kFound;
}

std::string FindNameNoCase(const std::string& folder, const std::string& name)
{
    std::vector<std::string> names;
    if (FindNamesNoCase(folder, name, &names) != FolderLookup::kFound)
        return std::string();
    // The exact spelling wins; otherwise the first in byte order, so "README" comes before
    // "Readme".
    return std::find(names.begin(), names.end(), name) != names.end() ? name : names.front();
}

uint64_t GetFolderReadCount() { return gReadCount.load(); }

void RestampFolderIndex(const std::string& folder)
{
    const std::string key = KeyOf(folder);
    std::shared_ptr<const FolderIndex> index = Cached(key);
    struct stat st;
    if (!index || stat(key.c_str(), &st) != 0)
        return;
    // Names and the young flag carry over unchanged; with the new times the old listing passes
    // Describes without a read.
    auto restamped = std::make_shared<FolderIndex>(*index);
    restamped->device = st.st_dev;
    restamped->inode = st.st_ino;
    restamped->modified = st.st_mtim;
    restamped->changed = st.st_ctim;
    Store(key, std::move(restamped));
}

} // namespace os::internal
