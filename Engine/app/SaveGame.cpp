// The save-game record's type description, the pending load name, the loaded save, save file
// names and the hold on the hardware exits.
#include "app/SaveGame.h"

#include <cstddef>

#include "app/HardwareExits.h"
#include "propset/RuntimeProperties.h"
#include "meta/MetaContainerDescriptions.h"
#include "meta/MetaMembers.h"
#include "meta/stream/MetaSerialize.h"

namespace {

// The descriptions are built in these arrays, so each size must match the count passed to
// LinkMembers or InstallOperations: a new member needs a slot here, a SetMember call and a higher
// count.
MetaMemberDescription sAgentInfoMembers[6];
MetaMemberDescription sMembers[4];
MetaOperationDescription sOps[1];

// A function-local static is constructed on the first call, so a request made during static
// initialisation still finds a valid string.
String& PendingLoadName()
{
    static String name;
    return name;
}

} // namespace

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void SaveGame::InitMetaClassDescription(MetaClassDescription& d)
{
    d.mpExt = "save";
    Meta::SetMember(sMembers[0], d, "mLuaDoFile", offsetof(SaveGame, mLuaDoFile), &GetMetaClassDescription<String>);
    Meta::SetMember(sMembers[1], d, "mAgentInfo", offsetof(SaveGame, mAgentInfo),
                    &GetMetaClassDescription<DCArray<AgentInfo>>);
    // The order of the names matters beyond the record: SaveGameFile::Read takes one stored set
    // from the stream per name, in this set's iteration order.
    Meta::SetMember(sMembers[2], d, "mRuntimePropNames", offsetof(SaveGame, mRuntimePropNames),
                    &GetMetaClassDescription<Set<String>>);
    Meta::SetMember(sMembers[3], d, "mAdditionalPropNames", offsetof(SaveGame, mAdditionalPropNames),
                    &GetMetaClassDescription<Set<String>>);
    Meta::LinkMembers(d, sMembers, 4);
    // The record is written exactly as its members describe.
    sOps[0] = {eMetaOpSerialize, &Meta::MetaOperation_Serialize, nullptr};
    Meta::InstallOperations(d, sOps, 1);
}
#pragma GCC diagnostic pop

void SaveGame::AgentInfo::InitMetaClassDescription(MetaClassDescription& d)
{
    MetaMemberDescription* m = sAgentInfoMembers;
    Meta::SetMember(m[0], d, "mAgentName", offsetof(AgentInfo, mAgentName), &GetMetaClassDescription<String>);
    Meta::SetMember(m[1], d, "mPosition", offsetof(AgentInfo, mPosition), &GetMetaClassDescription<Vector3>);
    Meta::SetMember(m[2], d, "mQuaternion", offsetof(AgentInfo, mQuaternion), &GetMetaClassDescription<Quaternion>);
    // Decides whether the two names after it count: Apply looks for a parent only when this is
    // true.
    Meta::SetMember(m[3], d, "mbAttached", offsetof(AgentInfo, mbAttached), &GetMetaClassDescription<bool>);
    Meta::SetMember(m[4], d, "mAttachedToAgent", offsetof(AgentInfo, mAttachedToAgent),
                    &GetMetaClassDescription<String>);
    Meta::SetMember(m[5], d, "mAttachedToNode", offsetof(AgentInfo, mAttachedToNode), &GetMetaClassDescription<Symbol>);
    Meta::LinkMembers(d, m, 6);
}

// Only the name is kept, so a second request before the load is carried out replaces the first.
void SaveGame::RequestLoad(const String& name) { PendingLoadName() = name; }

const String& SaveGame::GetPendingLoadName() { return PendingLoadName(); }

// The record is shared and writable: ApplySavedAgents marks its entries as applied through this
// reference, and finds none to place while the record is still empty.
SaveGame& SaveGame::GetLoadedSave()
{
    // Made at first use and kept until the process ends.
    static SaveGame* sLoaded = new SaveGame;
    return *sLoaded;
}

void SaveGame::ClearRuntimeProperties(bool makePurgeable) { ClearRuntimePropertySets(makePurgeable); }

String SaveGame::SaveFileName(const String& name)
{
    // Only the last component counts, whichever separator precedes it: a save never leaves the
    // user folder.
    const size_t cut = name.find_last_of("\\/");
    // For "a/b\c" the cut is 3 and "c" remains; a name ending in a separator leaves nothing and is
    // refused below.
    String file = cut == String::npos ? name : String(name.substr(cut + 1));
    // "C:\game" has already become "game" here, but "C:game" has no separator, keeps its colon and
    // is refused.
    if (file.empty() || file == "." || file == ".." || file.find(':') != String::npos)
        return String();
    file.SetExtension("save");
    return file;
}

// Calls must pair up: a false without a later true, on a failure path too, leaves the counts
// lowered.
void AllowHardwareExits(bool allow)
{
    GameEngine::GetHardwareExitReset()->AdjustAllowCount(allow);
    GameEngine::GetHardwareExitPower()->AdjustAllowCount(allow);
    GameEngine::GetHardwareExitChannel()->AdjustAllowCount(allow);
    GameEngine::GetHardwareExitManual()->AdjustAllowCount(allow);
}
