#pragma once
// Internal to the file layer: the names of a folder by their lower-cased form, so that a name
// given in another letter case is found without reading the folder each time.
//
// Each folder read gets an index from lower-cased name to the names on disk. The index stays
// valid while the folder keeps its identity (device, inode) and its modification and change
// times to the nanosecond; any other state rebuilds it. A change within the same timestamp tick
// as the reading leaves the times alone, so an index read within two seconds of the folder's
// last change (the coarsest timestamp a file system keeps) does not vouch for names it lacks: a
// miss in it reads the folder again before it answers. An older index answers misses by itself,
// because any later change must move the folder's times.
//
// Thread-safe: indexes are shared, immutable snapshots, replaced whole under a lock.
#include <cstdint>
#include <string>
#include <vector>

namespace os::internal {

enum class FolderLookup {
    kMissingFolder, // the folder does not exist or is not a folder
    kNotFound,      // the folder holds no such name in any letter case
    kFound,
};

// The names in the OS folder `folder` equal to `name` without regard to ASCII case, in byte
// order; an exact spelling, when present, is among them. `settled`, when given, tells whether
// the answer comes from an index older than a timestamp tick, which is certain; a younger one
// may still name an entry removed within its tick.
FolderLookup FindNamesNoCase(const std::string& folder, const std::string& name,
                             std::vector<std::string>* names, bool* settled = nullptr);

// The one name to use for `name` in `folder`: the exact spelling when it is there, else the
// first case variant in byte order. Empty when there is none or the folder is missing.
std::string FindNameNoCase(const std::string& folder, const std::string& name);

// Test hooks: the number of folder reads made for indexes so far, and marking the cached index
// of a folder as current, as if the folder had changed within the same timestamp tick as its
// reading.
uint64_t GetFolderReadCount();
void RestampFolderIndex(const std::string& folder);

} // namespace os::internal
