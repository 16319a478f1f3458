// Fatal start-up errors: each kind shows its two boxes and ends the process with code 1; the
// half-built engine can still be shut down.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/GameEngine.h"
#include "platform/audio/OsAudio.h"
#include "platform/d3d/D3DMachine.h"
#include "platform/process/OsProcess.h"
#include "support/EngineProject.h"

namespace {

struct FatalCase {
    const char* name;
    // When false, the missing pack is itself the fault, which is why the "game data" case has an
    // empty breakIt.
    bool withPack;
    std::function<void()> breakIt;
    const char* firstBox;
};

const char* const kLastBox = "Unfortunately, this error cannot be recovered.";

TEST(FatalStartUp, EachKindShowsTwoBoxesAndEndsWithCode1)
{
    const FatalCase cases[] = {
        {"graphics device", true, [] { os::d3d::InjectFailure(os::d3d::Op::CreateDevice, 1, os::d3d::D3DERR_NOTAVAILABLE); },
         "Could not initialize Direct3D.\nMake sure you have current video drivers and\nclose any other "
         "applications that might be running.\n"},
        {"audio hardware", true, [] { os::AudioSetHardwarePresent(false); },
         "Could not initialize Audio Hardware.\nMake sure you have current audio drivers and\nclose any other "
         "applications that might be running.\n"},
        {"game data", false, [] {},
         "Could not load game data!\nMake sure you are running the application from the\ndirectory it was "
         "installed to.\n"},
    };
    for (const FatalCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::EngineProject project(c.withPack);
        // The list of boxes outlives a round, so it is emptied before the fault is set and Init
        // runs.
        os::ClearMessageBoxes();
        c.breakIt();
        // Stays -1 if Init returns without ending the process, and the check for 1 then fails.
        int code = -1;
        try {
            GameEngine::Init(nullptr);
        } catch (const test::ProcessExit& exit) {
            // In the test the end of the process arrives as an exception, which leaves Init half
            // way through its work.
            code = exit.code;
        }
        EXPECT_EQ(code, 1);
        const auto boxes = os::GetMessageBoxes();
        // An assertion, because the lines below index both boxes.
        ASSERT_EQ(boxes.size(), 2u);
        EXPECT_EQ(boxes[0].text, c.firstBox);
        EXPECT_EQ(boxes[1].text, kLastBox);
        for (const auto& box : boxes) {
            EXPECT_EQ(box.title, "Error");
            EXPECT_EQ(box.flags, os::MB_TASKMODAL);
        }
        // The engine is only partly built at this point; Shutdown must cope with that and leave no
        // current engine for the next round.
        GameEngine::Shutdown();
        EXPECT_EQ(GameEngine::Get(), nullptr);
        // The faults are set on the platform and not on the project, so they would carry over into
        // the next case.
        os::d3d::ResetForTests();
        os::AudioSetHardwarePresent(true);
    }
}

TEST(FatalStartUp, UnknownKindShowsOnlyTheLastBox)
{
    test::EngineProject project;
    try {
        // No kind has the number 7, so there is no first box to show, yet the process still ends.
        GameEngine::ShowFatalError(7);
    } catch (const test::ProcessExit& exit) {
        EXPECT_EQ(exit.code, 1);
    }
    const auto boxes = os::GetMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, kLastBox);
}

} // namespace
