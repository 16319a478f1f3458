#pragma once
// Save games. A saved game is one ".save" file in the user folder:
//
//   part A, one meta stream: the SaveGame record (the script to run after the restore, one entry
//   per saved agent, the names of the stored property sets), the runtime property sets it names
//   (stored without parents), and kReservedBytes bytes that nobody reads;
//   part B, only when an image was appended: the save image as a complete ".d3dtx" meta stream,
//   then the length L of part A (u32) and the marker word kImageMarker (u32), both little-endian.
//
// Saving writes at once, inside the script call that asks, into a temporary file beside the save
// that replaces the old save only once it is complete. Loading is asked for by name and carried
// out by the next frame (ProcessPendingLoad). A save file is untrusted input: it is read whole and
// checked before the running game is touched (SaveGameFile.h).
#include <cstdint>

#include "core/container/DCArray.h"
#include "core/container/Set.h"
#include "core/math/Quaternion.h"
#include "core/math/Vector3.h"
#include "core/string/String.h"
#include "core/string/Symbol.h"
#include "core/TypeName.h"
#include "resources/cache/Handle.h"

class K5Texture;
class MetaClassDescription;

class SaveGame {
public:
    // The last word of a save with an image: the bytes 45 56 41 53.
    static constexpr uint32_t kImageMarker = 0x53415645;
    static constexpr uint32_t kReservedBytes = 255;
    // The cache name of the image that the next save with image appends.
    static constexpr const char* kSaveImageName = "SaveLoadImage.d3dtx";
    // A stored image larger than this is taken for damage.
    static constexpr uint32_t kMaxImageBytes = 64u << 20;

    // A saved agent: its name, the local position and rotation of its node and what the node was
    // attached to. mbApplied is a run-time mark, copied with the entry but neither described nor
    // stored.
    struct AgentInfo {
        String mAgentName;
        Vector3 mPosition;
        Quaternion mQuaternion;
        bool mbAttached = false;
        String mAttachedToAgent;
        Symbol mAttachedToNode;  // empty when the parent node is the owning agent's own node
        bool mbApplied = false;

        // The six described members, in stored order.
        static void InitMetaClassDescription(MetaClassDescription& d);
    };

    String mLuaDoFile;
    DCArray<AgentInfo> mAgentInfo;
    Set<String> mRuntimePropNames;
    // Sets imported on restore into runtime sets that exist; this engine always writes it empty.
    Set<String> mAdditionalPropNames;

    // Type tag "save"; the four members above, serialised member by member.
    static void InitMetaClassDescription(MetaClassDescription& d);

    // Writes the running game into the user folder under the file-name part of the name with the
    // extension "save"; with withImage the cached save image is appended. The save is written
    // whole to a temporary file beside it, read back, and only then renamed into place, so a
    // failed or interrupted save leaves the previous one as it was. True once the save is in place
    // (the preferences are then saved and "Created" is logged).
    static bool Save(const String& name, bool withImage);
    // The file name a save of that name gets: the name's last path component with the extension
    // "save"; empty when nothing usable is left (no name, a drive, "." or "..").
    static String SaveFileName(const String& name);

    // The next frame restores the save of that name, or resets the game and runs the script when
    // the name's extension is "lua"; an empty name cancels a pending load.
    static void RequestLoad(const String& name);
    static const String& GetPendingLoadName();
    // Per frame: carries out a requested load; false when none was pending or it failed. The
    // save is read whole and checked first: one that cannot be read, or that names what a save
    // may not restore, is refused with a log line and the running game goes on.
    static bool ProcessPendingLoad();
    // The record of the last save that was restored.
    static SaveGame& GetLoadedSave();

    // Puts the agents of the loaded save that exist now back where they were saved; entries
    // whose agent does not exist yet wait for a later call.
    static void ApplySavedAgents();

    // The current screen becomes the save image.
    static void CacheSaveImage();
    // The image appended to the save of that name, as a texture in the cache; a null handle when
    // the save has none or it cannot be read.
    static Handle<K5Texture> LoadSaveImage(const String& saveName);

    // Empties or drops every runtime property set in the cache; with makePurgeable their entries
    // also lose the non-purgeable mark.
    static void ClearRuntimeProperties(bool makePurgeable);
};

QV_META_TYPE_NAME(SaveGame, "class SaveGame");
QV_META_TYPE_NAME(SaveGame::AgentInfo, "struct SaveGame::AgentInfo");

// Lowers (false) or raises (true) the allow count of the Reset, Power, Channel and Manual
// hardware exits by one; a save holds them off while it writes.
void AllowHardwareExits(bool allow);
