/*
 * Readies a whole-program test by writing its archive under a short-lived cache, then hooks the
 * player to the message loop so that idle turns reach the test.
 */
#include "support/HarborStory.h"

#include "app/Application.h"
#include "app/MetaInitialize.h"
#include "core/console/ConsoleBase.h"
#include "resources/cache/ObjCacheMgr.h"

namespace test {

HarborStory::HarborStory(std::vector<uint8_t> (*makeArchive)())
{
    Meta::InitializeAllTypes();
    auto* cache = new ObjCacheMgr;
    mProject.WriteGameFile("harbor.qvarch", makeArchive());
    delete cache;
    mCapture.mConsole.GetLineBuffer().Init(1 << 20);
    mPlayer.mpStory = this;
    Application::GetMessageLoop().AddIdleHandler(&mPlayer);
}

HarborStory::~HarborStory()
{
    Application::GetMessageLoop().RemoveIdleHandler(&mPlayer);
    // A different console installed in the meantime is left in place.
    if (GetConsole() == &mCapture.mConsole)
        SetConsole(nullptr);
}

} // namespace test
