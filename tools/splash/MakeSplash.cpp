// Writes a splash-screen texture as a .d3dtx file, made and stored by the engine itself: a
// 256 x 144 (16:9) picture, a left-to-right gradient from deep blue to warm orange with a light band
// across its middle, on the headless device, written by the engine's texture writer.
//
//   qv_splash <file.d3dtx>
//
// A file already at the path is replaced. The texture's stored name is the file's name.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "app/MetaInitialize.h"
#include "core/math/Color.h"
#include "core/memory/ScratchPool.h"
#include "core/thread/ThreadMemory.h"
#include "platform/os/OsPath.h"
#include "render/device/K5Texture.h"
#include "render/device/TextureFileWriter.h"
#include "resources/files/DirectoryWin32.h"
#include "resources/files/FileSysBase.h"
#include "support/HeadlessDevice.h"

namespace {


constexpr uint32_t kWidth = 256;
constexpr uint32_t kHeight = 144;

int Fail(const std::string& message)
{
    std::fprintf(stderr, "qv_splash: %s\n", message.c_str());
    return 1;
}

// The file system the writer goes through: the output folder as the game data.
class ToolFileSystem {
public:
    explicit ToolFileSystem(const std::string& folder)
        : mFolder(String(os::ToEnginePath(folder).c_str()) + "\\", false)
    {
        mFileSys.SetDirectory(FileSysBase::kGameDataDirectory, &mFolder);
        mFileSys.AddDirectory(&mFolder, false);
    }
    ~ToolFileSystem()
    {
        mFileSys.RemoveDirectory(&mFolder);
        mFileSys.ReleaseDirectories();
    }

private:
    FileSysBase mFileSys;
    DirectoryWin32 mFolder;
};

// The gradient (A8R8G8B8), then a light band over the middle rows.
bool Paint(K5Texture& texture)
{
    if (!texture.CreateGradient(kWidth, kHeight, Color(0.05f, 0.1f, 0.35f, 1.0f), Color(0.95f, 0.55f, 0.2f, 1.0f),
                                kWidth))
        return false;
    int32_t pitch = 0;
    auto* bits = static_cast<uint8_t*>(texture.LockRect(&pitch, 0));
    if (!bits)
        return false;
    uint32_t w = 0, h = 0;
    texture.GetLevelSize(0, &w, &h);
    for (uint32_t y = h * 9 / 20; y < h * 11 / 20; ++y)
        for (uint32_t x = w / 8; x < w - w / 8; ++x)
            for (uint32_t c = 0; c < 3; ++c) {
                uint8_t& channel = bits[y * uint32_t(pitch) + x * 4 + c];
                channel = uint8_t(channel + (255 - channel) * 3 / 4);
            }
    texture.UnlockRect(0);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return Fail("usage: qv_splash <file.d3dtx>");
    std::error_code error;
    const std::filesystem::path output = std::filesystem::absolute(argv[1], error);
    std::filesystem::create_directories(output.parent_path(), error);
    if (error)
        return Fail("cannot make the folder of \"" + output.string() + "\"");
    std::filesystem::remove(output, error);

    SetMainThread();
    ScratchPool::Lock();
    ScratchPool::Unlock();
    Meta::InitializeAllTypes();

    ToolFileSystem files(output.parent_path().string());
    // The stand-in's device on a hidden window, installed as the engine's device for the run.
    test::HeadlessDevice device;
    if (!device.Device())
        return Fail("no device to make the texture on");
    K5Texture texture;
    if (!Paint(texture))
        return Fail("cannot make the picture");
    texture.mName = output.filename().string().c_str();
    if (!WriteTextureFile(texture, String(os::ToEnginePath(output.string()).c_str())))
        return Fail("cannot write \"" + output.string() + "\"");
    texture.Clear();
    return 0;
}
