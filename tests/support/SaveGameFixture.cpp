/*
 * Runs save-game tests against a started engine and the real files in its user folder. The helpers
 * write, read and list those files from the host's side, while Load and WriteSaveFile go through
 * the engine's own request and stream code. Loaded record, pending request and last script name
 * are static and outlive a test, so the constructor and destructor put them back. The file helpers
 * ask the engine's file system for the folder, so they work only while the engine is up.
 */
#include "support/SaveGameFixture.h"

#include <dirent.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "propset/RuntimeProperties.h"
#include "meta/MetaOperations.h"
#include "meta/stream/MetaStream.h"
#include "platform/os/OsPath.h"
#include "resources/files/FileSysBase.h"
#include "resources/cache/ObjCacheMgr.h"
#include "script/ScriptManager.h"
#include "support/ScriptFixture.h"

namespace test {

SaveGameTest::SaveGameTest()
{
    // Lines logged by the start-up are not the test's.
    mCapture.mConsole.GetLineBuffer().Init(ConsoleBase::kLineBufferSize);
    // This test's game has loaded no script yet, whatever an earlier program in the process ran.
    ScriptManager::SetLastLoadedScriptName(String());
}

SaveGameTest::~SaveGameTest()
{
    // The engine is a base class and is destroyed after this body, so the held sets are let go
    // while it still exists.
    mHeld.clear();
    SaveGame::GetLoadedSave() = SaveGame();
    SaveGame::RequestLoad(String());
    // The next test's saves must not name a script of this test's game.
    ScriptManager::SetLastLoadedScriptName(String());
}

std::string SaveGameTest::UserFile(const std::string& name) const
{
    FileSysBase* fs = FileSysBase::Get();
    // Folder paths are kept in lower case; the folder on disk keeps its own spelling.
    return os::ResolvePath(fs->GetDirectoryPath(FileSysBase::kUserDirectory).c_str()) + name;
}

std::vector<uint8_t> SaveGameTest::ReadUserFile(const std::string& name) const
{
    // A missing file yields no bytes, just as an empty one does; UserFileExists tells the two
    // apart.
    std::ifstream in(UserFile(name), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void SaveGameTest::WriteUserFile(const std::string& name, const std::vector<uint8_t>& bytes) const
{
    std::ofstream out(UserFile(name), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), (std::streamsize)bytes.size());
}

bool SaveGameTest::UserFileExists(const std::string& name) const
{
    struct stat st;
    return stat(UserFile(name).c_str(), &st) == 0;
}

std::vector<std::string> SaveGameTest::UserFiles() const
{
    std::vector<std::string> names;
    // A folder that cannot be opened gives an empty list. The names come in the order the system
    // returns them, so callers should not count on sorting.
    if (DIR* dir = opendir(UserFile("").c_str())) {
        while (dirent* e = readdir(dir)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        closedir(dir);
    }
    return names;
}

PropertySet* SaveGameTest::Runtime(const char* name)
{
    // The handle is stored before the pointer is taken from it, so the set stays referenced after
    // this returns.
    mHeld.push_back(GetOrCreateRuntimePropertySet(String(name)));
    return PropertySet::FromHandle(mHeld.back());
}

PropertySet* SaveGameTest::Plain(const char* name)
{
    auto* set = new PropertySet;
    Ptr<HandleObjectInfo> entry = ObjCacheMgr::Get()->AddCachedObject(String(name), set);
    // No loader runs for this set, so its entry is marked as loaded by hand.
    entry->mFlags |= HandleObjectInfo::eLoaded;
    entry->SetNonPurgeable(true);
    return set;
}

void SaveGameTest::WriteScript(const std::string& name, const std::string& text) const
{
    // The extension is replaced, or added when there is none: both "menu.lua" and "menu" become
    // "menu.lenc".
    WriteGameFile(name.substr(0, name.rfind('.')) + ".lenc", EncipherScript(text));
}

bool SaveGameTest::Load(const String& name)
{
    SaveGame::RequestLoad(name);
    return SaveGame::ProcessPendingLoad();
}

bool SaveGameTest::Logged(const std::string& text) const
{
    // Each line is searched by itself, so text that spans two logged lines is not found.
    for (const std::string& line : Texts())
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

void SaveGameTest::WriteSaveFile(const std::string& name, SaveGame& record,
                                 const std::vector<PropertySet*>& sets) const
{
    FileSysBase* fs = FileSysBase::Get();
    MetaStream stream;
    ASSERT_TRUE(stream.Open(fs->GetDirectoryPath(FileSysBase::kUserDirectory) + name.c_str(), eMetaStream_Write));
    // The record comes first, then the sets, then the zeroed reserved bytes. The sets are written
    // without any name beside them, so their order alone ties them to the names in the record.
    Meta::PerformOperation(&record, GetMetaClassDescription<SaveGame>(), nullptr, eMetaOpSerialize, &stream);
    for (PropertySet* set : sets)
        Meta::PerformOperation(set, GetMetaClassDescription<PropertySet>(), nullptr, eMetaOpSerialize, &stream);
    const uint8_t reserved[SaveGame::kReservedBytes] = {};
    stream.WriteData(reserved, SaveGame::kReservedBytes);
    ASSERT_TRUE(stream.Close());
}

int IntKey(PropertySet* set, const char* key)
{
    int value = -1;
    // A key that really holds -1 looks the same as a missing one, so tests should store other
    // values.
    return set && set->GetKeyValue<int>(Symbol(key), value, true) ? value : -1;
}

bool HasLocalKey(PropertySet* set, const char* key)
{
    // Only the set's own map is searched, not its parents. A removed key can still have an entry
    // there, marked by its flag, and counts as absent.
    PropertySet::KeyInfo** local = set->mKeyMap.Find(Symbol(key));
    return local && !((*local)->mFlags & PropertySet::KeyInfo::eRemoved);
}

} // namespace test
