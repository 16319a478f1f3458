// The screenshot that takes a present's place: the back buffer saved as an image file in the
// game-data folder (or an allowed absolute place), in the format its extension names.
#include <string>

#include "core/console/ConsoleBase.h"
#include "platform/d3d/Direct3D.h"
#include "platform/d3dx/D3DXTexture.h"
#include "render/device/RenderDevice.h"
#include "render/device/RenderSettings.h"
#include "resources/files/DataPathGuard.h"
#include "resources/files/FileSysBase.h"

using namespace os::d3d;
using namespace os::d3dx;

namespace {
struct ImageType {
    const char* mpExtension;
    D3DXIMAGE_FILEFORMAT mFormat;
};
// Compared exactly: "PNG" is not "png".
constexpr ImageType kImageTypes[] = {
    {"bmp", D3DXIFF_BMP}, {"png", D3DXIFF_PNG}, {"jpg", D3DXIFF_JPG}, {"tga", D3DXIFF_TGA}, {"dds", D3DXIFF_DDS},
};

// The name comes from scripts: a relative name stays inside the game-data folder, an absolute
// one inside the allowed folders. Answers the full path to write, or "" (refused and logged).
String ScreenshotPath(const String& name, const String& gameData) { return DataPathGuard::WritePath(gameData, name); }
} // namespace

bool RenderDevice::WriteScreenshot(const String& fileName)
{
    // Callers may rely on the game-data folder being current; the file is still written by its
    // full path.
    FileSysBase* fs = FileSysBase::Get();
    String gameData;
    if (fs) {
        fs->SetWorkingDirectory(FileSysBase::kGameDataDirectory);
        gameData = fs->GetDirectoryPath(FileSysBase::kGameDataDirectory);
        if (!gameData.empty() && gameData.back() != '\\' && gameData.back() != '/')
            gameData += '\\';
    }

    String name = fileName;
    const size_t dot = name.rfind('.');
    String extension = dot == String::npos ? String() : String(name.c_str() + dot + 1);
    if (extension.empty()) {
        extension = "bmp";
        name += ".bmp";
    }
    const ImageType* type = nullptr;
    for (const ImageType& t : kImageTypes)
        if (extension == t.mpExtension)
            type = &t;
    if (!type) {
        ConsoleOut() << "ERROR: Unknown file type \"" << extension << ".\"\n";
        return false;
    }
    const String path = ScreenshotPath(name, gameData);
    if (path.empty())
        return false;

    IDirect3DSurface9* backBuffer = GetBackBufferSurface();
    if (!backBuffer)
        return false;
    const HRESULT hr = D3DXSaveSurfaceToFileA(path.c_str(), type->mFormat, backBuffer, nullptr, nullptr);
    backBuffer->Release();
    return SUCCEEDED(hr);
}
