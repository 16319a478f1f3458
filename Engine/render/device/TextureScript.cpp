// The photo and texture script functions: six photo functions with fixed answers, the converter
// of an image file into a .d3dtx texture file, the mip-mapping and filtering flags of a texture,
// and the export of a loaded texture as a DDS file. The converter and the export are authoring
// tools; every path they take from a script is confined (no "..", absolute paths only inside
// the allowed folders), and a refused path writes nothing.
#include <string>

#include "core/console/ConsoleBase.h"
#include "platform/d3dx/D3DXTexture.h"
#include "platform/os/OsFileSystem.h"
#include "platform/os/OsFind.h"
#include "platform/os/OsPath.h"
#include "render/device/K5Texture.h"
#include "render/device/TextureFileWriter.h"
#include "resources/files/DataPathGuard.h"
#include "resources/files/FileSysBase.h"
#include "script/ScriptFunctionList.h"
#include "script/ScriptHandleParameters.h"
#include "script/ScriptManager.h"

namespace {

// The texture of argument 1, loaded on demand; null when there is none.
K5Texture* TextureScriptArg(lua_State* L)
{
    return GetHandleObject<K5Texture>(ScriptManager::GetHandleParameter<K5Texture>(L, 1));
}

// A name for writing that is relative to the process's current folder, as a full path; empty
// (refused and logged) when it would leave the allowed places. An absolute name stays as it is
// when it is allowed.
String TextureScriptWritePath(const String& name)
{
    return DataPathGuard::WritePath(String(os::ToEnginePath(os::GetCurrentDirectory()).c_str()), name);
}

// Whether the folder of the path exists; the file system then gets a directory for it, which a
// stream needs to write there. A missing folder is not made.
bool TextureScriptFolderExists(FileSysBase* fs, const String& path)
{
    const String folder = path.FilePath();
    const uint32_t attributes = os::GetFileAttributes(folder.c_str());
    if (folder.empty() || attributes == os::kInvalidFileAttributes || !(attributes & os::kAttributeDirectory))
        return false;
    return fs->CreatePath(folder) != nullptr;
}

// Where TextureConvert writes the target: an absolute path as it is, its folders made; a path
// name (one with a folder, or one the search list knows) from the current folder; a bare name in
// the game data's "Textures" folder. Only the absolute form makes folders. Empty when refused,
// when the folder is missing or when there is no file system.
String TextureConvertTargetPath(const String& target)
{
    FileSysBase* fs = FileSysBase::Get();
    if (!fs)
        return String();
    if (DataPathGuard::IsAbsolute(target)) {
        String path = target;
        path.ForwardSlashesToBackslashes();
        if (!ScriptPaths::CheckWrite(path) || path.FilePath().empty() || !fs->CreatePath(path.FilePath()))
            return String();
        return path;
    }
    String name = target;
    String path;
    if (fs->IsPathName(name)) {
        path = TextureScriptWritePath(target);
    } else {
        String textures = fs->GetDirectoryPath(FileSysBase::kGameDataDirectory);
        if (textures.empty())
            return String();
        if (textures.back() != '\\' && textures.back() != '/')
            textures += '\\';
        textures += "Textures";
        path = DataPathGuard::WritePath(textures, target.FileName());
    }
    path.ForwardSlashesToBackslashes();
    return !path.empty() && TextureScriptFolderExists(fs, path) ? path : String();
}

} // namespace

QV_SCRIPT_FUNCTION(PhotosTextures, Photo_IsSlotUsed)
{
    lua_settop(L, 0);
    lua_pushboolean(L, 0);
    return 1;
}

QV_SCRIPT_FUNCTION(PhotosTextures, Photo_CapturePhoto)
{
    lua_settop(L, 0);
    return 0;
}

QV_SCRIPT_FUNCTION(PhotosTextures, Photo_IsPhotoReady)
{
    lua_settop(L, 0);
    lua_pushboolean(L, 0);
    return 1;
}

QV_SCRIPT_FUNCTION(PhotosTextures, Photo_SavePhotos)
{
    lua_settop(L, 0);
    return 0;
}

QV_SCRIPT_FUNCTION(PhotosTextures, Photo_LoadPhotos)
{
    lua_settop(L, 0);
    return 0;
}

QV_SCRIPT_FUNCTION(PhotosTextures, Photo_GetPhotoTexture)
{
    lua_settop(L, 0);
    lua_pushnil(L);
    return 1;
}

// TextureConvert(source [, target]): the image file loaded with its full mip chain, sides rounded
// up to powers of two and compressed, then written as "<target>.d3dtx" (the source's file name
// without a target). A source that does not load writes nothing, so an existing file is never
// replaced by an empty texture.
QV_SCRIPT_FUNCTION(PhotosTextures, TextureConvert)
{
    const String source = ScriptArgs::Text(L, 1);
    String target = lua_gettop(L) >= 2 ? ScriptArgs::Text(L, 2) : source.FileName();
    target.SetExtension("d3dtx");
    lua_settop(L, 0);

    if (source.empty() || !ScriptPaths::CheckFromCurrentFolder(source))
        return 0;
    K5Texture texture;
    if (!texture.LoadTexture(source.c_str(), true, true, false) || !texture.HasD3DTexture())
        return 0;
    const String path = TextureConvertTargetPath(target);
    if (path.empty())
        return 0;
    if (WriteTextureFile(texture, path))
        ConsoleOut(kConsoleLevelNotice, "FileSystem") << "Created \"" << path << "\".\n";
    return 0;
}

// Whether the texture is mip-mapped; nil when there is no texture.
QV_SCRIPT_FUNCTION(PhotosTextures, TextureGetMipMapping)
{
    K5Texture* texture = TextureScriptArg(L);
    lua_settop(L, 0);
    if (texture)
        lua_pushboolean(L, texture->mbIsMipMapped);
    else
        lua_pushnil(L);
    return 1;
}

QV_SCRIPT_FUNCTION(PhotosTextures, TextureSetMipMapping)
{
    K5Texture* texture = TextureScriptArg(L);
    const bool on = ScriptArgs::Flag(L, 2, false);
    lua_settop(L, 0);
    if (texture)
        texture->mbIsMipMapped = on;
    return 0;
}

QV_SCRIPT_FUNCTION(PhotosTextures, TextureSetFiltering)
{
    K5Texture* texture = TextureScriptArg(L);
    const bool on = ScriptArgs::Flag(L, 2, false);
    lua_settop(L, 0);
    if (texture)
        texture->mbIsFiltered = on;
    return 0;
}

// The texture's image saved as a DDS file under its resource name with the extension "dds",
// from the process's current folder unless the name is absolute. A failed save is not reported.
QV_SCRIPT_FUNCTION(PhotosTextures, TextureExport)
{
    const Handle<K5Texture> handle = ScriptManager::GetHandleParameter<K5Texture>(L, 1);
    lua_settop(L, 0);
    K5Texture* texture = GetHandleObject<K5Texture>(handle);
    if (!texture || !texture->HasD3DTexture())
        return 0;
    String name = handle.GetObjectName();
    name.SetExtension("dds");
    const String path = DataPathGuard::IsAbsolute(name) ? (ScriptPaths::CheckWrite(name) ? name : String())
                                                        : TextureScriptWritePath(name);
    if (!path.empty())
        os::d3dx::D3DXSaveTextureToFileA(path.c_str(), os::d3dx::D3DXIFF_DDS, texture->GetD3DTexture(), nullptr);
    return 0;
}
