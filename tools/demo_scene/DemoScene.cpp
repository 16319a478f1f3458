// Writes the demo's scene and every file it needs (DemoSceneFiles.h), and the property sets the
// engine asks every game for (DemoGameSets.h), with the engine's own writers, as host files in one
// folder, for qv_pack to pack into the demo's scene archive and its game archive.
//
//   qv_demo_scene <folder>
//
// Any file that cannot be made or written fails the tool with its reason, and so the build.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "DemoGameSets.h"
#include "DemoSceneFiles.h"
#include "app/MetaInitialize.h"
#include "core/memory/ScratchPool.h"
#include "core/thread/ThreadMemory.h"
#include "resources/cache/ObjCacheMgr.h"
#include "support/HeadlessDevice.h"

namespace {

int Fail(const std::string& message)
{
    std::fprintf(stderr, "qv_demo_scene: %s\n", message.c_str());
    return 1;
}

bool WriteHostFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return Fail("usage: qv_demo_scene <folder>");
    const std::string folder = argv[1];
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        return Fail("cannot make the folder \"" + folder + "\"");

    SetMainThread();
    ScratchPool::Lock();
    ScratchPool::Unlock();
    Meta::InitializeAllTypes();
    // Handles by name need a cache to name their entries; the textures are made on the stand-in's
    // device on a hidden window.
    auto* cache = new ObjCacheMgr;
    std::vector<demo_scene::DemoFile> files;
    std::string reason;
    {
        test::HeadlessDevice device;
        if (!device.Device())
            return Fail("no device to make the textures on");
        if (!demo_scene::MakeDemoSceneFiles(files, reason) || !demo_scene::MakeDemoGameSets(files, reason))
            return Fail(reason);
    }
    for (const demo_scene::DemoFile& file : files)
        if (!WriteHostFile(folder + "/" + file.mName, file.mBytes))
            return Fail("cannot write \"" + folder + "/" + file.mName + "\"");
    delete cache;
    std::printf("qv_demo_scene: %s: %zu files\n", folder.c_str(), files.size());
    return 0;
}
