/*
 * Runs the engine's start-up and shutdown steps on a temporary project tree, and gives tests the
 * means to write files into it and search the log. The constructor prepares folders, registry and
 * type descriptions but no engine object; a test writes its files and then calls Start(). Stop()
 * takes the engine apart, and the destructor calls it before undoing the rest. Log checks draw on
 * two sources: the debugger output, which holds the whole text, and the console, which also knows
 * each line's level.
 */
#include "support/EngineStart.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "app/EngineCommands.h"
#include "app/GameEngine.h"
#include "core/memory/ScratchPool.h"
#include "core/thread/ThreadMemory.h"
#include "lang/LanguageDatabase.h"
#include "meta/MetaClassDescription.h"
#include "app/MetaInitialize.h"
#include "propset/PropertySet.h"
#include "platform/os/OsDebugOutput.h"
#include "platform/os/OsFileSystem.h"
#include "platform/os/OsPath.h"
#include "platform/registry/Registry.h"
#include "resources/cache/CacheServices.h"
#include "resources/files/QVArchive.h"
#include "support/MetaStreamHarness.h"

namespace test {

EngineStartTest::EngineStartTest()
{
    // Start-up logs more than the console keeps: every line also goes to the debugger output,
    // which the test captures whole.
    mCapture.mConsole.mDebugThreshold = 1000;
    os::BeginDebugCapture();
    mOldFolder = os::GetCurrentDirectory();
    MakeFolder("Game");
    MakeFolder("Documents");
    os::SetDocumentsFolder(HostPath("Documents"));
    reg::ResetForTests();
    GameEngine::SetExecutablePath("\\opt\\quorvane\\Game.exe");
    GameEngine::SetSpaceHeldAtStart(false);
    GameEngine::SetResetSubProject(0);
    GetCacheServices() = CacheServices();
    SetMainThread();
    ScratchPool::Lock();
    ScratchPool::Unlock();
    Meta::InitializeAllTypes();
}

EngineStartTest::~EngineStartTest()
{
    // Does nothing when the test has already stopped the engine. It has to precede the release of
    // the type descriptions, since it still works on property sets.
    Stop();
    Meta::ReleaseAllDescriptions();
    os::ChangeDirectory(mOldFolder.c_str());
    os::SetDocumentsFolder("");
    reg::ResetForTests();
    os::EndDebugCapture();
}

void EngineStartTest::MakeFolder(const std::string& relative) const
{
    std::string path;
    // For "Game/Pack/default" this makes "Game", then "Game/Pack", then the whole path: the search
    // resumes one past the last slash, and npos makes substr take everything and ends the loop.
    // The result of mkdir is ignored, so folders that already exist do no harm.
    for (size_t at = 0; at != std::string::npos;) {
        at = relative.find('/', at + 1);
        path = relative.substr(0, at);
        ::mkdir(HostPath(path).c_str(), 0755);
    }
}

void EngineStartTest::WriteFile(const std::string& relative, const std::vector<uint8_t>& bytes) const
{
    const size_t slash = relative.rfind('/');
    if (slash != std::string::npos)
        MakeFolder(relative.substr(0, slash));
    std::ofstream out(HostPath(relative), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), (std::streamsize)bytes.size());
}

bool EngineStartTest::FileExists(const std::string& relative) const
{
    struct stat st;
    // A folder of that name does not count as a file.
    return ::stat(HostPath(relative).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void EngineStartTest::WritePropertySet(const std::string& relative, PropertySet& set) const
{
    // ReadPropertySet runs the same serialize operation; the stream decides whether the set is
    // written or read.
    WriteFile(relative, WriteStream([&](MetaStream& s) { RunOp(set, eMetaOpSerialize, &s); }));
}

bool EngineStartTest::ReadPropertySet(const std::string& relative, PropertySet& set) const
{
    std::ifstream in(HostPath(relative), std::ios::binary);
    if (!in)
        return false;
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    MetaStream stream;
    // If the stream cannot be opened, the operation is not run and the set keeps its contents.
    return OpenForRead(stream, bytes) && RunOp(set, eMetaOpSerialize, &stream) == eMetaOp_Succeed;
}

bool EngineStartTest::Logged(const std::string& text, int level) const
{
    if (level < 0)
        return CountLogged(text) > 0;
    // The captured text is not searched by level, so this looks only at lines the console still
    // holds, leaving out the one being written.
    auto lines = mCapture.Lines();
    for (size_t i = 0; i + 1 < lines.size(); ++i)
        if (lines[i].text.find(text) != std::string::npos && lines[i].level == level)
            return true;
    return false;
}

int EngineStartTest::CountLogged(const std::string& text) const
{
    const std::string log = os::GetDebugCapture();
    int count = 0;
    // The search goes on after the end of each hit, so overlapping ones count once: "aa" is found
    // once in "aaa". The text must not be empty, or the position would never advance.
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size()))
        ++count;
    return count;
}

String EngineStartTest::ProjectPath() const
{
    return String(os::ToEnginePath(HostPath("Game")).c_str()) + "\\";
}

void EngineStartTest::Start(bool loadPrefs)
{
    GameEngine::CreateEngineObject(nullptr);
    // Set again after the engine object is created, so that the steps below log to the test's
    // console whichever one was current.
    SetConsole(&mCapture.mConsole);
    GameEngine::CreatePrefs();
    GameEngine::SetupToolDirectory(ProjectPath());
    GameEngine::SetupUserDirectory(ProjectPath());
    GameEngine::SetupFileSystem(ProjectPath(), true);
    if (loadPrefs)
        GameEngine::LoadPrefs();
}

void EngineStartTest::Stop()
{
    GameEngine* engine = GameEngine::Get();
    if (!engine)
        return;
    PropertySet::ProcessPendingChanges();
    LanguageDatabase::ReleaseGameLangDB();
    // A second pass, for changes that releasing the language database has left pending.
    PropertySet::ProcessPendingChanges();
    engine->mObjCacheMgr.ClearNonPurgeableFlags();
    engine->mObjCacheMgr.UnloadAll();
    GameEngine::ReleasePrefs();
    engine->mhGamePrefs.Clear();
    // The unloading is repeated now that the preferences and their handle are released, for
    // objects they still held in the first round.
    engine->mObjCacheMgr.ClearNonPurgeableFlags();
    engine->mObjCacheMgr.UnloadAll();
    QVArchive::ReleaseAll();
    // The engine pointer must not be used after this call.
    GameEngine::DestroyEngineObject();
    // Keeps the test's console current for whatever is logged after the engine has gone;
    // ~ConsoleCapture removes it in the end.
    SetConsole(&mCapture.mConsole);
}

} // namespace test
