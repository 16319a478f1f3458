/*
 * Brings the script state up and down around a test and moves text in and out of it. Scripts go
 * enciphered into the temporary file system, and what they log comes back from the captured
 * console by channel. The object fixture adds a cache, property sets and a clock on top, and its
 * destructor takes these down in a fixed order.
 */
#include "support/ScriptFixture.h"

#include <cstring>

#include "meta/MetaIntrinsics.h"
#include "core/cipher/Blowfish.h"
#include "resources/cache/ObjCacheMgr.h"
#include "script/ScriptManager.h"
#include "script/ScriptServices.h"

namespace test {

std::vector<std::string> RegisteredNames(ScriptArea area)
{
    std::vector<std::string> names;
    for (const ScriptFunctionNode* node = ScriptFunctionList::Get(area).GetFirst(); node; node = node->mpNext)
        names.push_back(node->mpName);
    return names;
}

std::vector<uint8_t> EncipherScript(const std::string& text)
{
    std::vector<uint8_t> bytes(text.begin(), text.end());
    Blowfish cipher;
    cipher.Init();
    // The mask rounds the length down to a multiple of 8: of 20 bytes the first 16 are enciphered
    // and the last 4 stay plain.
    cipher.Encrypt(bytes.data(), unsigned(bytes.size() & ~size_t(7)));
    return bytes;
}

ScriptTest::ScriptTest()
{
    ScriptManager::Initialize();
    // Callbacks run as script threads, as in a started engine, whatever an earlier test chose.
    ScriptManager::SetRunCallbacksAsThreads(true);
    // Lines logged while setting up (the file system's) are not the test's.
    mCapture.mConsole.GetLineBuffer().Init(ConsoleBase::kLineBufferSize);
}

ScriptTest::~ScriptTest() { ScriptManager::Shutdown(); }

void ScriptTest::WriteScript(const std::string& name, const std::string& text) const
{
    // A name without a dot gives npos, and substr then takes it whole: "menu" becomes "menu.lenc".
    const size_t dot = name.rfind('.');
    mFs.WriteFile(name.substr(0, dot) + ".lenc", EncipherScript(text));
}

std::vector<std::string> ScriptTest::Lines(const char* channel) const
{
    std::vector<std::string> out;
    const auto lines = mCapture.Lines();
    // The last entry is the line still being written, so it is left out. Adding 1 to i, not taking
    // 1 from size(), keeps an empty list from wrapping around.
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        const char* c = lines[i].channel;
        const bool same = (!c && !channel) || (c && channel && std::strcmp(c, channel) == 0);
        if (same && !lines[i].text.empty())
            out.push_back(lines[i].text);
    }
    return out;
}

std::vector<std::string> ScriptTest::Command(const std::string& text)
{
    std::vector<std::string> out;
    for (const String& s : ScriptManager::ExecuteCommand(text.c_str()))
        out.push_back(s.c_str());
    return out;
}

float ScriptObjectTest::sFrameTime = 0.0f;

ScriptObjectTest::ScriptObjectTest()
{
    Meta::InstallIntrinsics();
    mpCache = new ObjCacheMgr;
    // The lambda captures nothing, so the value it reads has to be a static member.
    GetScriptServices().mpGetFrameTime = [] { return sFrameTime; };
}

ScriptObjectTest::~ScriptObjectTest()
{
    // The base destructor shuts down too, but it runs only after this body, when the sets and the
    // cache are already gone.
    ScriptManager::Shutdown();
    GetScriptServices().mpGetFrameTime = nullptr;
    // Pending changes are worked off while the sets still exist.
    PropertySet::ProcessPendingChanges();
    mSets.clear();
    delete mpCache;
}

Handle<PropertySet> ScriptObjectTest::MakeSet(const char* name)
{
    mSets.push_back(std::make_unique<PropertySet>());
    // The handle gets a plain pointer and mSets keeps the ownership. Growth of the vector moves
    // only the unique_ptrs, so earlier handles still point at their sets.
    return Handle<PropertySet>(String(name), mSets.back().get());
}

void ScriptObjectTest::SetGlobal(const char* name) { lua_setglobal(ScriptManager::GetState(), name); }

void ScriptObjectTest::Frame(float seconds)
{
    // Set before Update, so that a script asking for the frame time in this update gets this step.
    sFrameTime = seconds;
    ScriptManager::Update();
}

} // namespace test
