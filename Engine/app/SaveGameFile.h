#pragma once
// Reading ".save" files, which are untrusted input: anyone can put a file of that name into the
// user folder. Part A is read whole into memory (the record and a fresh set for every stored
// set), so that a damaged file is refused before anything of the running game changes; what the
// record names is checked separately against the running game. The image trailer at the end of
// the file is checked against the file's size before the image is looked for.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "app/SaveGame.h"
#include "core/string/String.h"

class FileInterface;
class FileNameListing;
class FileSys_Directory;
class HandleObjectInfo;
class MetaStream;
class PropertySet;

struct SaveFileContents {
    SaveFileContents();
    ~SaveFileContents();
    SaveFileContents(const SaveFileContents&) = delete;
    SaveFileContents& operator=(const SaveFileContents&) = delete;

    SaveGame mRecord;
    // One set for each name of the record's mRuntimePropNames, then of mAdditionalPropNames, in
    // the sets' order.
    std::vector<std::unique_ptr<PropertySet>> mRuntimeSets;
    std::vector<std::unique_ptr<PropertySet>> mAdditionalSets;
    // Empty sets for the read to fill, taken from those an earlier read left (see SaveGameFile.cpp).
    std::vector<std::unique_ptr<PropertySet>> mFreshSets;
};

namespace SaveGameFile {

// Reads part A from a stream open for reading: the record, the stored sets and the reserved
// bytes. False, with the reason for the log, when any of it cannot be read, or when the record
// lists more than 65536 sets or more than the rest of the file could hold (refused before a
// list longer than that is read in, and before any set is read).
// `onRuntimeSetRead`, when given, is called with each stored runtime set (its name, the set) as
// soon as it is read, in the order of the record's names.
using StoredSetRead = std::function<void(const String& name, PropertySet& set)>;
bool Read(MetaStream& stream, SaveFileContents& out, String& reason, const StoredSetRead& onRuntimeSetRead = {});

// Whether the running game may take the contents: every set the record names must be a runtime
// set or not exist yet (never a set read from a file, such as the preferences, and never an
// entry of another type), and the script must be a script name that the game's data or archives
// hold (a script found only in the user folder, where save packs land, does not count). The
// file system is asked about the set names through `files` when given, else name by name.
// A caller that checked each runtime set's name as its set was read (IsRestoreTarget) passes
// `refusedRuntimeName`: the first name refused, or empty when none was; the reasons come in the
// same order either way.
bool CheckRestorable(const SaveFileContents& contents, String& reason, FileNameListing* files = nullptr,
                     const String* refusedRuntimeName = nullptr);

// A script name a save may ask to run: empty (nothing runs), or a bare name with the extension
// "lua" and no folder, drive or parent part.
bool IsScriptName(const String& name);

// Whether a cache entry of that name may be overwritten by a restore: a runtime set, a name the
// cache does not know, or a set that failed to load; never a preference file's name ("prefs.prop",
// "prefs_*", "game_prefs.prop", "tool_prefs.prop") nor a name the file system finds a file of.
// `files`, when given, answers for the file system with one listing per folder (a check of many
// names); without it the file system is asked directly.
bool IsRestoreTarget(const String& name, FileNameListing* files = nullptr);
// The two halves of IsRestoreTarget, for a caller that goes on to use the cache entry it checked:
// the name's own rules with the file system's answer, then the cache's answer for the name (the
// entry FindCachedObject gave, the empty-name entry or null).
bool IsRestoreTargetName(const String& name, FileNameListing* files = nullptr);
bool IsRestoreTargetEntry(const HandleObjectInfo* entry);

// Opens the stream for reading on a file already open, starting at the offset; the stream owns
// the file from then on (it is closed here when the stream cannot be opened).
bool OpenOnFile(MetaStream& stream, FileInterface* file, const String& name, int32_t offset);
// Opens the stream for reading on the file of that name in that folder only (never another file
// of the name elsewhere in the search list), starting at the offset; false when the file cannot
// be opened or is not a meta stream there.
bool OpenInFolder(MetaStream& stream, FileSys_Directory* folder, const String& name, int32_t offset);

// The trailer of a save with an image: the offset L of the image, read from the last 8 bytes and
// checked against the file's size. False when the file holds no trailer or a bad one.
bool ReadImageOffset(FileInterface* file, uint32_t& offset);

} // namespace SaveGameFile
