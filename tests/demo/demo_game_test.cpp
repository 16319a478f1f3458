// The bundled demo game, run end to end by the program as a player runs it: GameApp started in
// a copy of the packed project folder, with its documents folder (and home) below a temporary
// folder. The demo boots, runs threads and property callbacks, saves, loads the save, restarts
// through the reset exit and quits by itself; a second run reads the user folder of the first.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "DemoScenePlacement.h"
#include "app/MetaInitialize.h"
#include "app/SaveGameFile.h"
#include "core/math/Quaternion.h"
#include "core/math/Vector3.h"
#include "core/memory/ScratchPool.h"
#include "core/thread/ThreadMemory.h"
#include "meta/MetaClassDescription.h"
#include "meta/stream/MetaStream.h"
#include "propset/PropertySet.h"
#include "support/MetaStreamHarness.h"
#include "support/PngPictures.h"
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
        // The demo draws its scene in software: a sanitized run on a loaded machine takes a while.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(150);
        while (waitpid(child, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(-child, SIGKILL);
                waitpid(child, &status, 0);
                ADD_FAILURE() << "the demo did not end within 150 s";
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
// user folder holds after the restart. Without a screenshot written its line is left out.
std::vector<std::string> Story(const std::string& savesListed, bool screenshot = true)
{
    std::vector<std::string> story = {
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
        // Two frames after the exit the picture is saved; the line follows once the file is there.
        R"(screenshot demo_screenshot\.png \(\d+ x \d+\))",
        R"(frame \d+: quit: the demo ends)",
    };
    if (!screenshot)
        story.erase(story.end() - 2);
    return story;
}

// The lines of the output that report a failure, letter case aside: what the engine logs when a
// file or a set it looks for is missing or unreadable ("MetaStream::Open: Unable to open ...",
// "Failed to load: ..."), when it refuses something ("Can't create shader: ...", "Could not ...",
// "... is invalid", "... not found"), a script's error (the script functions' complaints, Lua's
// "attempt to ..." and "stack traceback") and the sanitizers' reports ("ERROR: AddressSanitizer",
// "runtime error:"), one a line.
std::string FailureLines(const std::string& output)
{
    static const std::regex failure(
        R"(fail|unable|can't|cannot|could not|not found|does not exist|error|warning|invalid|refused|missing|)"
        R"(abnormal|out of range|is nil|attempt to|traceback)",
        std::regex::icase);
    std::string lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);)
        if (std::regex_search(line, failure))
            lines += line + "\n";
    return lines;
}

// Checks the run against the story, and that its whole output holds no failure line; answers the
// save's number and size from the "saved" line.
void ExpectStory(const RunResult& run, const std::string& savesListed, std::string* number, long* size,
                 bool screenshot = true)
{
    EXPECT_EQ(run.status, 0) << run.output;
    const std::vector<std::string> story = Story(savesListed, screenshot);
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
    EXPECT_EQ(FailureLines(run.output), "");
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

// Every property set the engine looks up is in the demo's archives, written with the values the
// engine takes when it is missing: the run loads each of them and logs no failure.
TEST_F(DemoGame, ShipsEveryPropertySetTheEngineAsksFor)
{
    const RunResult run = Run();
    std::string number;
    long size = 0;
    ExpectStory(run, R"(1 demo save\(s\): demo - 01\.save)", &number, &size);
    for (const char* set : {"prefs_gamewindow.prop", "prefs_general.prop", "rendering_system.prop",
                            "module_rollover.prop", "module_after_effect.prop"})
        EXPECT_NE(run.output.find(std::string("\nLoaded: ") + set + "\n"), std::string::npos) << set;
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

// ---- The screenshot ----

// A picture read back from a PNG file: B, G, R, A texels, rows from the top.
struct Picture {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> bgra;

    // The texel under the point (its R, G, B), clamped to the picture.
    std::array<int, 3> At(double x, double y) const
    {
        const uint32_t px = (uint32_t)std::clamp(x, 0.0, (double)width - 1.0);
        const uint32_t py = (uint32_t)std::clamp(y, 0.0, (double)height - 1.0);
        const uint8_t* t = &bgra[((size_t)py * width + px) * 4];
        return {t[2], t[1], t[0]};
    }
};

struct ScreenPoint {
    double x = 0, y = 0;
};

// The scene's camera as the engine builds it from the placement: its view looks along the
// agent's local +z, turned down about x, right-handed; the vertical angle is the field of view
// over 4/3, the horizontal follows the picture's shape. Answers pixel positions, y down.
class DemoCamera {
public:
    DemoCamera(uint32_t width, uint32_t height) : mWidth(width), mHeight(height)
    {
        namespace d = demo_scene;
        const Quaternion r = Quaternion::FromAxisHalfAngle(Vector3(1, 0, 0), d::CameraPitch() / 2.0f);
        const Vector3 forward = r * Vector3(0, 0, 1), up = r * Vector3(0, 1, 0);
        mEye = Vector3(d::kCameraPosition[0], d::kCameraPosition[1], d::kCameraPosition[2]);
        mZ = forward * -1.0f;
        mX = Normal(Cross(up, mZ));
        mY = Cross(mZ, mX);
        mTanHalf = std::tan(d::kCameraFieldOfView / (4.0 / 3.0) * M_PI / 180.0 / 2.0);
    }

    ScreenPoint Project(const Vector3& p) const
    {
        const Vector3 d = p - mEye;
        const double depth = -(double)Dot(d, mZ);
        const double aspect = (double)mWidth / (double)mHeight;
        const double nx = (double)Dot(d, mX) / (depth * mTanHalf * aspect);
        const double ny = (double)Dot(d, mY) / (depth * mTanHalf);
        return {(nx + 1.0) / 2.0 * mWidth, (1.0 - ny) / 2.0 * mHeight};
    }

    const Vector3& Eye() const { return mEye; }

private:
    static Vector3 Normal(const Vector3& v) { return v * (1.0f / std::sqrt(Dot(v, v))); }

    uint32_t mWidth, mHeight;
    Vector3 mEye, mX, mY, mZ;
    double mTanHalf = 1.0;
};

Vector3 Placed(const float (&v)[3]) { return Vector3(v[0], v[1], v[2]); }

Quaternion CrateRotation()
{
    return Quaternion::FromAxisHalfAngle(Vector3(0, 1, 0), demo_scene::kCrateYawDegrees * 0.017453292f / 2.0f);
}

// A point of the crate's surface: face normal n, and u, v from -1 to 1 along two edges of it.
Vector3 CratePoint(const Vector3& n, const Vector3& a, const Vector3& b, float u, float v)
{
    const Vector3 local = (n + a * u + b * v) * demo_scene::kCrateHalfSize;
    return CrateRotation() * local + Placed(demo_scene::kCrateCenter);
}

// The convex hull of the points (the silhouette of a convex solid), counter-clockwise on screen.
std::vector<ScreenPoint> Hull(std::vector<ScreenPoint> p)
{
    std::sort(p.begin(), p.end(), [](const ScreenPoint& a, const ScreenPoint& b) {
        return a.x < b.x || (a.x == b.x && a.y < b.y);
    });
    auto cross = [](const ScreenPoint& o, const ScreenPoint& a, const ScreenPoint& b) {
        return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
    };
    std::vector<ScreenPoint> hull(2 * p.size());
    size_t k = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        while (k >= 2 && cross(hull[k - 2], hull[k - 1], p[i]) <= 0)
            --k;
        hull[k++] = p[i];
    }
    for (size_t i = p.size() - 1, t = k + 1; i > 0; --i) {
        while (k >= t && cross(hull[k - 2], hull[k - 1], p[i - 1]) <= 0)
            --k;
        hull[k++] = p[i - 1];
    }
    hull.resize(k - 1);
    return hull;
}

// The signed distance from the point to the hull's boundary, positive inside.
double InsideBy(const std::vector<ScreenPoint>& hull, const ScreenPoint& q)
{
    double inside = 1e9;
    for (size_t i = 0; i < hull.size(); ++i) {
        const ScreenPoint& a = hull[i];
        const ScreenPoint& b = hull[(i + 1) % hull.size()];
        const double ex = b.x - a.x, ey = b.y - a.y;
        const double d = (ex * (q.y - a.y) - ey * (q.x - a.x)) / std::sqrt(ex * ex + ey * ey);
        inside = std::min(inside, d);
    }
    return inside;
}

int Brightness(const std::array<int, 3>& c) { return c[0] + c[1] + c[2]; }

// The engine's log lines that say why a screenshot was not written: the device's and the path
// guard's.
std::string ScreenshotReasons(const std::string& output)
{
    std::string reasons;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
        if (line.find("Unknown file type") != std::string::npos || line.find("DataPathGuard") != std::string::npos ||
            line.find("creenshot") != std::string::npos || line.find("creenShot") != std::string::npos)
            reasons += line + "\n";
    return reasons.empty() ? "(no log line names a reason)" : reasons;
}

// The demo saves its picture two frames after Walker leaves Gate: the camera looks at the crate
// on its floor, lit by the key light, under the title. Every position the test looks at is
// projected from the scene's placement through the camera the engine builds from it.
TEST_F(DemoGame, SavesAScreenshotOfTheLitCrateAndItsTitle)
{
    const RunResult run = Run();
    std::string number;
    long size = 0;
    ExpectStory(run, R"(1 demo save\(s\): demo - 01\.save)", &number, &size);
    // Written into the game-data folder, where the game archive lies.
    const std::string path = Project() + "/Pack/default/demo_screenshot.png";
    Picture picture;
    ASSERT_TRUE(test::ReadPng(path, &picture.width, &picture.height, &picture.bgra))
        << "no screenshot at " << path << "; the log says:\n" << ScreenshotReasons(run.output);
    std::filesystem::copy_file(path, test::TestOutputPath("demo_screenshot.png"),
                               std::filesystem::copy_options::overwrite_existing);

    // The story names the picture's size, which is the back buffer's.
    const std::string line = "[demo] screenshot demo_screenshot.png (" + std::to_string(picture.width) + " x " +
                             std::to_string(picture.height) + ")";
    EXPECT_NE(run.output.find(line), std::string::npos) << run.output;
    const std::string backBuffer = "sBackbufferWidth=" + std::to_string(picture.width) +
                                   ",sBackbufferHeight=" + std::to_string(picture.height) + ",";
    EXPECT_NE(run.output.find(backBuffer), std::string::npos) << run.output;

    // The corners hold the clear colour, the engine's black (the demo sets none of its own).
    const std::array<int, 3> clear = {0, 0, 0};
    for (const ScreenPoint& corner : {ScreenPoint{0, 0}, ScreenPoint{(double)picture.width - 1, 0},
                                      ScreenPoint{0, (double)picture.height - 1},
                                      ScreenPoint{(double)picture.width - 1, (double)picture.height - 1}})
        EXPECT_EQ(picture.At(corner.x, corner.y), clear) << corner.x << ", " << corner.y;

    // Inside the crate's silhouette (its corners' projections' hull, two pixels in from its edge)
    // no pixel is the clear colour.
    const DemoCamera camera(picture.width, picture.height);
    struct CrateFace {
        Vector3 n, a, b;
    };
    const CrateFace faces[6] = {
        {{0, 0, -1}, {1, 0, 0}, {0, 1, 0}}, {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}, {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
        {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}},  {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}}, {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
    };
    std::vector<ScreenPoint> corners;
    for (float x : {-1.0f, 1.0f})
        for (float y : {-1.0f, 1.0f})
            for (float z : {-1.0f, 1.0f})
                corners.push_back(camera.Project(CrateRotation() * (Vector3(x, y, z) * demo_scene::kCrateHalfSize) +
                                                 Placed(demo_scene::kCrateCenter)));
    const std::vector<ScreenPoint> hull = Hull(corners);
    double left = 1e9, right = -1e9, top = 1e9, bottom = -1e9;
    for (const ScreenPoint& c : corners) {
        left = std::min(left, c.x), right = std::max(right, c.x);
        top = std::min(top, c.y), bottom = std::max(bottom, c.y);
    }
    ASSERT_GT(left, 0.0);
    ASSERT_LT(right, (double)picture.width);
    ASSERT_GT(top, 0.0);
    ASSERT_LT(bottom, (double)picture.height);
    int inside = 0, cleared = 0;
    for (int y = (int)top; y <= (int)bottom; ++y)
        for (int x = (int)left; x <= (int)right; ++x)
            if (InsideBy(hull, {x + 0.5, y + 0.5}) >= 2.0) {
                ++inside;
                cleared += picture.At(x, y) == clear ? 1 : 0;
            }
    EXPECT_GT(inside, 1000);
    EXPECT_EQ(cleared, 0) << "of " << inside;

    // Of the upright faces the camera sees, the one the key light faces most is brighter than the
    // one it faces least; each is measured over the same grid of its checker, inside its edges.
    const Vector3 key = Placed(demo_scene::kKeyLightPosition);
    const CrateFace* lit = nullptr;
    const CrateFace* shaded = nullptr;
    float most = -2.0f, least = 2.0f;
    for (const CrateFace& f : faces) {
        const Vector3 centre = CratePoint(f.n, f.a, f.b, 0, 0);
        const Vector3 normal = CrateRotation() * f.n;
        const Vector3 toEye = camera.Eye() - centre, toKey = key - centre;
        if (f.n.y != 0.0f || Dot(normal, toEye) <= 0.0f)
            continue;
        const float facing = Dot(normal, toKey) / std::sqrt(Dot(toKey, toKey));
        if (facing > most)
            most = facing, lit = &f;
        if (facing < least)
            least = facing, shaded = &f;
    }
    ASSERT_TRUE(lit && shaded && lit != shaded);
    auto faceBrightness = [&](const CrateFace& f) {
        long sum = 0;
        for (int i = 0; i < 8; ++i)
            for (int j = 0; j < 8; ++j) {
                const ScreenPoint p = camera.Project(CratePoint(f.n, f.a, f.b, -0.7f + 0.2f * i, -0.7f + 0.2f * j));
                sum += Brightness(picture.At(p.x, p.y));
            }
        return sum / 64;
    };
    EXPECT_GT(faceBrightness(*lit), faceBrightness(*shaded) + 30);

    // The title: its anchor projected as the crate's corners are, its first line above the anchor
    // (the two lines stand centred on it), as wide as its glyph cells; its pixels take the text
    // colour.
    const ScreenPoint anchor = camera.Project(Placed(demo_scene::kTitlePosition));
    const double unit = demo_scene::kTitleScale * picture.height / demo_scene::kReferenceHeight;
    const double halfWidth = 14 * demo_scene::kGlyphCell * unit / 2.0;
    const std::array<int, 3> ink = {(int)std::lround(demo_scene::kTitleColor[0] * 255),
                                    (int)std::lround(demo_scene::kTitleColor[1] * 255),
                                    (int)std::lround(demo_scene::kTitleColor[2] * 255)};
    int inked = 0;
    for (int y = (int)(anchor.y - demo_scene::kGlyphLineHeight * unit); y < (int)anchor.y; ++y)
        for (int x = (int)(anchor.x - halfWidth); x < (int)(anchor.x + halfWidth); ++x) {
            const std::array<int, 3> c = picture.At(x, y);
            inked += std::abs(c[0] - ink[0]) <= 2 && std::abs(c[1] - ink[1]) <= 2 && std::abs(c[2] - ink[2]) <= 2;
        }
    EXPECT_GT(inked, 200);
}

// A screenshot that cannot be written (a folder of its name is in the way) leaves the story without
// its line; the rest of the story and the end are as always.
TEST_F(DemoGame, AScreenshotThatCannotBeWrittenLeavesTheStoryWithoutItsLine)
{
    fs::create_directories(Project() + "/Pack/default/demo_screenshot.png");
    const RunResult run = Run();
    std::string number;
    long size = 0;
    ExpectStory(run, R"(1 demo save\(s\): demo - 01\.save)", &number, &size, false);
    EXPECT_TRUE(fs::is_directory(Project() + "/Pack/default/demo_screenshot.png"));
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
