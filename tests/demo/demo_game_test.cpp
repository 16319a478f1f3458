// The bundled demo game, run end to end by the program as a player runs it: GameApp started in
// a copy of the packed project folder, with its documents folder (and home) below a temporary
// folder. The demo boots, runs threads and property callbacks, saves, loads the save, restarts
// through the reset exit and quits by itself; a second run reads the user folder of the first.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "app/MetaInitialize.h"
#include "app/SaveGameFile.h"
#include "core/memory/ScratchPool.h"
#include "core/thread/ThreadMemory.h"
#include "meta/MetaClassDescription.h"
#include "meta/stream/MetaStream.h"
#include "propset/PropertySet.h"
#include "support/MetaStreamHarness.h"
#include "support/TempFileSystem.h"

namespace {

namespace fs = std::filesystem;

struct RunResult {
    int status = -1; // the exit status, or -1 when the program did not exit by itself
    std::string output;
};

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The demo's lines ("[demo] ..."), in order, without the prefix.
std::vector<std::string> DemoLines(const std::string& output)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos)
            end = output.size();
        const std::string line = output.substr(start, end - start);
        if (line.rfind("[demo] ", 0) == 0)
            lines.push_back(line.substr(7));
        start = end + 1;
    }
    return lines;
}

class DemoGame : public ::testing::Test {
protected:
    DemoGame()
    {
        // The test reads the saves with the engine's reader.
        SetMainThread();
        ScratchPool::Lock();
        ScratchPool::Unlock();
        Meta::InitializeAllTypes();
        std::error_code error;
        fs::copy(QV_DEMO_PROJECT_DIR, Project(), fs::copy_options::recursive, error);
        EXPECT_FALSE(error) << "cannot copy the demo project: " << error.message();
        fs::create_directories(mRoot.mPath + "/Documents");
    }

    ~DemoGame() override { Meta::ReleaseAllDescriptions(); }

    std::string Project() const { return mRoot.mPath + "/demo"; }
    std::string UserFolder() const { return mRoot.mPath + "/Documents/Quorvane Games/demo"; }

    // Runs the program in the folder (the project folder by default), with the engine's whole
    // log when asked; stdout and stderr go to one file.
    RunResult Run(bool wholeLog = true, std::string folder = "")
    {
        std::vector<std::string> command = {QV_GAMEAPP_PATH};
        if (wholeLog)
            command.push_back("-log");
        return RunCommand(command, {}, folder);
    }

    // Runs a command in the folder (the project folder when empty), with the environment
    // changed: each entry "NAME=value" sets a variable, "NAME" alone removes it.
    RunResult RunCommand(const std::vector<std::string>& command, const std::vector<std::string>& environment,
                         std::string folder = "")
    {
        if (folder.empty())
            folder = Project();
        const std::string log = mRoot.mPath + "/run" + std::to_string(++mRuns) + ".txt";
        const pid_t child = fork();
        if (child == 0) {
            // A group of its own, so that a run that does not end is stopped with everything it
            // started (a display server among them).
            setpgid(0, 0);
            if (chdir(folder.c_str()) != 0)
                _exit(120);
            setenv("QV_DOCUMENTS_DIR", (mRoot.mPath + "/Documents").c_str(), 1);
            setenv("HOME", mRoot.mPath.c_str(), 1);
            for (const std::string& change : environment) {
                const size_t equals = change.find('=');
                if (equals == std::string::npos)
                    unsetenv(change.c_str());
                else
                    setenv(change.substr(0, equals).c_str(), change.substr(equals + 1).c_str(), 1);
            }
            if (!freopen(log.c_str(), "w", stdout) || dup2(fileno(stdout), 2) < 0)
                _exit(121);
            std::vector<char*> argv;
            for (const std::string& word : command)
                argv.push_back(const_cast<char*>(word.c_str()));
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            _exit(122);
        }
        RunResult result;
        if (child < 0) {
            ADD_FAILURE() << "cannot start the program";
            return result;
        }
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (waitpid(child, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(-child, SIGKILL);
                waitpid(child, &status, 0);
                ADD_FAILURE() << "the demo did not end within 60 s";
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (WIFEXITED(status))
            result.status = WEXITSTATUS(status);
        result.output = ReadText(log);
        return result;
    }

    test::TempFolder mRoot{"qv_demo"};
    int mRuns = 0;
};

// The story of one run, as patterns of the demo's lines; savesListed is the line on the saves the
// user folder holds after the restart.
std::vector<std::string> Story(const std::string& savesListed)
{
    return {
        R"(frame \d+: boot: the demo game starts .*)",
        R"(frame \d+: thread "sleeper" goes to sleep until someone wakes it)",
        R"(frame \d+: thread "ticker" wakes after 0\.05 s \(1 of 3\))",
        R"(frame \d+: thread "ticker" wakes after 0\.05 s \(2 of 3\))",
        R"(frame \d+: thread "ticker" wakes after 0\.05 s \(3 of 3\))",
        R"(frame \d+: thread "sleeper" was woken and ends)",
        R"(property set "demo_hero\.prop" inherits "Mood" = "calm" from "demo_defaults\.prop")",
        R"(frame \d+: callback: the hero's "Mood" is now "curious")",
        R"(frame \d+: callback: the hero's "Mood" is now "brave")",
        R"(frame \d+: runtime properties: Coins = 7, Chapter = "garden", Doors Opened = 3)",
        R"(frame \d+: saved "demo - (\d\d)\.save" \((\d+) bytes\) in the user folder)",
        R"(frame \d+: loading "demo - \d\d\.save" \(Coins is now 99\))",
        R"(frame \d+: restored: Coins = 7, Chapter = "garden", Doors Opened = 3)",
        R"(frame \d+: restart: asking for a reset, which rebuilds the whole engine)",
        R"(frame \d+: boot: the engine started again after the reset)",
        R"(frame \d+: the user folder holds )" + savesListed,
        // The scene the build wrote: Walker thrown through the trigger Gate.
        R"(frame \d+: scene: "demo\.scene" is open; "Walker" is thrown through "Gate")",
        R"(frame \d+: scene: "Walker" enters the trigger "Gate")",
        R"(frame \d+: scene: "Walker" leaves the trigger "Gate")",
        R"(frame \d+: scene: the motion of "Walker" ends)",
        R"(frame \d+: quit: the demo ends)",
    };
}

// Checks the run against the story; answers the save's number and size from the "saved" line.
void ExpectStory(const RunResult& run, const std::string& savesListed, std::string* number, long* size)
{
    EXPECT_EQ(run.status, 0) << run.output;
    const std::vector<std::string> story = Story(savesListed);
    const std::vector<std::string> lines = DemoLines(run.output);
    ASSERT_EQ(lines.size(), story.size()) << run.output;
    for (size_t i = 0; i < story.size(); ++i) {
        std::smatch match;
        EXPECT_TRUE(std::regex_match(lines[i], match, std::regex(story[i]))) << lines[i];
        if (match.size() == 3) {
            *number = match[1];
            *size = std::stol(match[2]);
        }
    }
    EXPECT_EQ(run.output.find("ScriptError"), std::string::npos) << run.output;
}

// What a demo save holds, read by the engine's save-game reader.
struct StoredSave {
    std::string script;
    std::vector<std::string> sets;
    int coins = -1;
    std::string chapter;
    int doorsOpened = -1;
};

bool ReadSave(const std::string& path, StoredSave& out)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    MetaStream stream;
    SaveFileContents contents;
    String reason;
    if (!test::OpenForRead(stream, bytes) || !SaveGameFile::Read(stream, contents, reason)) {
        ADD_FAILURE() << path << ": " << reason.c_str();
        return false;
    }
    stream.Close();
    out.script = contents.mRecord.mLuaDoFile.c_str();
    size_t i = 0;
    for (const String& name : contents.mRecord.mRuntimePropNames) {
        out.sets.push_back(name.c_str());
        PropertySet& set = *contents.mRuntimeSets[i++];
        String chapter;
        set.GetKeyValue<int>(Symbol("Coins"), out.coins, false);
        if (set.GetKeyValue<String>(Symbol("Chapter"), chapter, false))
            out.chapter = chapter.c_str();
        set.GetKeyValue<int>(Symbol("Doors Opened"), out.doorsOpened, false);
    }
    return true;
}

long FileSize(const std::string& path)
{
    std::error_code error;
    const auto size = fs::file_size(path, error);
    return error ? -1 : long(size);
}

TEST_F(DemoGame, PlaysSavesRestoresRestartsAndQuits)
{
    // Without the engine's log the output is the story alone.
    const RunResult run = Run(false);
    std::string number;
    long size = 0;
    ExpectStory(run, R"(1 demo save\(s\): demo - 01\.save)", &number, &size);
    EXPECT_EQ(DemoLines(run.output).size(), size_t(std::count(run.output.begin(), run.output.end(), '\n')))
        << run.output;
    EXPECT_EQ(number, "01");
    EXPECT_EQ(FileSize(UserFolder() + "/demo - 01.save"), size);
    EXPECT_GT(FileSize(UserFolder() + "/prefs.prop"), 0);

    // The save holds the values from before the change, and names the script that restores.
    StoredSave save;
    ASSERT_TRUE(ReadSave(UserFolder() + "/demo - 01.save", save));
    EXPECT_EQ(save.script, "demo_restore.lua");
    EXPECT_EQ(save.sets, (std::vector<std::string>{"demo_state.prop", "runtime_game_logic.prop"}));
    EXPECT_EQ(save.coins, 7);
    EXPECT_EQ(save.chapter, "garden");
    EXPECT_EQ(save.doorsOpened, 3);
}

TEST_F(DemoGame, AFolderWithoutGameDataEndsWithTheErrorBoxesAndStatus1)
{
    fs::create_directories(mRoot.mPath + "/empty");
    const RunResult run = Run(false, mRoot.mPath + "/empty");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("Could not load game data!"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Unfortunately, this error cannot be recovered."), std::string::npos);
}

TEST_F(DemoGame, SecondRunReadsTheUserFolderOfTheFirst)
{
    std::string number;
    long size = 0;
    const RunResult first = Run();
    ExpectStory(first, R"(1 demo save\(s\): demo - 01\.save)", &number, &size);
    EXPECT_NE(first.output.find("Creating preferences!"), std::string::npos);
    const std::string firstSave = ReadText(UserFolder() + "/demo - 01.save");
    const std::string prefs = ReadText(UserFolder() + "/prefs.prop");

    const RunResult second = Run();
    ExpectStory(second, R"(2 demo save\(s\): demo - 01\.save, demo - 02\.save)", &number, &size);
    // The preferences are read, not made again; the save numbering counts on, and the first save
    // is left as it was.
    EXPECT_EQ(second.output.find("Creating preferences!"), std::string::npos);
    EXPECT_EQ(number, "02");
    EXPECT_EQ(FileSize(UserFolder() + "/demo - 02.save"), size);
    EXPECT_EQ(ReadText(UserFolder() + "/demo - 01.save"), firstSave);
    EXPECT_EQ(ReadText(UserFolder() + "/prefs.prop"), prefs);
    StoredSave save;
    ASSERT_TRUE(ReadSave(UserFolder() + "/demo - 02.save", save));
    EXPECT_EQ(save.coins, 7);
    EXPECT_EQ(save.doorsOpened, 3);
}

// The splash screen the build writes into the game archive: shown once, at frame 3 (after the
// boot script's first frame), loaded from the archive, and the story goes on unchanged.
TEST_F(DemoGame, ShowsItsSplashScreenFromTheGameArchiveAtFrameThree)
{
    const RunResult run = Run();
    std::string number;
    long size = 0;
    ExpectStory(run, R"(1 demo save\(s\): demo - 01\.save)", &number, &size);

    const std::string splash = "Splash screen \"qvg_splash.d3dtx\"";
    const size_t at = run.output.find(splash);
    ASSERT_NE(at, std::string::npos) << run.output;
    EXPECT_EQ(run.output.find(splash, at + 1), std::string::npos) << "shown twice";
    EXPECT_NE(run.output.rfind("Loaded: qvg_splash.d3dtx", at), std::string::npos);
    // Every demo line before it is from frames 1 and 2, every one after from frame 3 on.
    const std::regex frame(R"(frame (\d+): )");
    std::smatch match;
    for (const std::string& line : DemoLines(run.output.substr(0, at))) {
        if (std::regex_search(line, match, frame)) {
            EXPECT_LT(std::stoi(match[1]), 3) << line;
        }
    }
    for (const std::string& line : DemoLines(run.output.substr(at))) {
        if (std::regex_search(line, match, frame)) {
            EXPECT_GE(std::stoi(match[1]), 3) << line;
        }
    }
}

// Which libraries the runs of the program loaded, from the dynamic loader's record of each
// process (LD_DEBUG=files): true when one of them loaded a library whose name holds the text.
bool LoadedLibrary(const std::string& folder, const std::string& name)
{
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        if (ReadText(entry.path().string()).find(name) != std::string::npos)
            return true;
    return false;
}

// -window shows the frames in a window on an X display of its own (a virtual server): the run
// tells the same story and ends as without it. The turn budget leaves room for the whole story
// on a slow (sanitized, loaded) run, which can take some 125 turns.
constexpr const char* kTurns = "240";
constexpr const char* kSdl = "libSDL2-2.0.so.0";
// The desktop libraries SDL brings keep some memory to the end of the process.
constexpr const char* kLeaks = "LSAN_OPTIONS=suppressions=" QV_TEST_SOURCE_DIR "/platform/display/lsan.supp";

TEST_F(DemoGame, TellsTheSameStoryInAWindow)
{
    const std::string loads = mRoot.mPath + "/loads";
    fs::create_directories(loads);
    const RunResult run = RunCommand({"xvfb-run", "-a", "-s", "-screen 0 1280x800x24", QV_GAMEAPP_PATH, "-window",
                                      "-frames", kTurns},
                                     {kLeaks, "LD_DEBUG=files", "LD_DEBUG_OUTPUT=" + loads + "/run"});
    std::string number;
    long size = 0;
    ExpectStory(run, R"(1 demo save\(s\): demo - 01\.save)", &number, &size);
    EXPECT_EQ(run.output.find("Display:"), std::string::npos) << run.output;
    EXPECT_TRUE(LoadedLibrary(loads, kSdl));
}

// Without a display it says so in one line, first, and runs headless.
TEST_F(DemoGame, WithoutADisplayWritesOneLineAndTellsTheSameStory)
{
    const std::string loads = mRoot.mPath + "/loads";
    fs::create_directories(loads);
    const RunResult run = RunCommand({QV_GAMEAPP_PATH, "-window", "-frames", kTurns},
                                     {kLeaks, "DISPLAY", "WAYLAND_DISPLAY", "LD_DEBUG=files",
                                      "LD_DEBUG_OUTPUT=" + loads + "/run"});
    std::string number;
    long size = 0;
    ExpectStory(run, R"(1 demo save\(s\): demo - 01\.save)", &number, &size);
    EXPECT_EQ(run.output.rfind("Display: no window (no display), running headless\n", 0), 0u) << run.output;
    EXPECT_EQ(run.output.find("Display:", 1), std::string::npos) << run.output;
    EXPECT_FALSE(LoadedLibrary(loads, kSdl));
}

// Without the option no library is opened, display or not.
TEST_F(DemoGame, WithoutTheWindowOptionOpensNoLibrary)
{
    const std::string loads = mRoot.mPath + "/loads";
    fs::create_directories(loads);
    const RunResult run =
        RunCommand({QV_GAMEAPP_PATH, "-frames", kTurns}, {"DISPLAY=:0", "LD_DEBUG=files", "LD_DEBUG_OUTPUT=" + loads + "/run"});
    std::string number;
    long size = 0;
    ExpectStory(run, R"(1 demo save\(s\): demo - 01\.save)", &number, &size);
    EXPECT_EQ(run.output.find("Display:"), std::string::npos) << run.output;
    EXPECT_FALSE(fs::is_empty(loads));
    EXPECT_FALSE(LoadedLibrary(loads, kSdl));
}

} // namespace
