#include "app/SaveGameImage.h"

#include <cstdint>
#include <vector>

#include "app/SaveGame.h"
#include "app/SaveGameFile.h"
#include "meta/MetaOperations.h"
#include "meta/stream/MetaStream.h"
#include "render/device/K5Texture.h"
#include "resources/files/FileInterface.h"
#include "resources/files/FileSysBase.h"
#include "resources/files/FileSys_Directory.h"
#include "resources/cache/ObjCacheMgr.h"

namespace {

// The texture of a cache entry; null when the entry holds no texture.
K5Texture* TextureOf(HandleObjectInfo* entry)
{
    if (!entry || entry->mpObjectDescription != GetMetaClassDescription<K5Texture>())
        return nullptr;
    return static_cast<K5Texture*>(Handle<K5Texture>(Ptr<HandleObjectInfo>(entry)).GetHandleObjectPointer());
}

// The non-purgeable cache entry of a texture of that name, made with an empty texture when the
// cache has none.
HandleObjectInfo* TextureEntry(ObjCacheMgr& cache, const String& name)
{
    HandleObjectInfo* entry = cache.FindCachedObject(name).Get();
    if (!entry || entry == HandleObjectInfo::GetEmptyNameEntry()) {
        auto* texture = new K5Texture;
        texture->mName = name;
        entry = cache.AddCachedObject(name, texture, GetMetaClassDescription<K5Texture>()).Get();
        if (!entry) {
            delete texture;
            return nullptr;
        }
        entry->mFlags |= HandleObjectInfo::eLoaded;
    }
    entry->SetNonPurgeable(true);
    return entry;
}

void PutWord(uint8_t* bytes, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[i] = (uint8_t)(value >> (8 * i));
}

bool WriteAll(FileInterface* file, const void* data, int count) { return file->Write(data, count) == count; }

// Copies the whole source to the end of the target, then the trailer.
bool CopyImageAndTrailer(FileInterface* target, FileInterface* image)
{
    const int64_t offset = target->GetSize();
    const int64_t imageSize = image->GetSize();
    if (offset <= 0 || offset > INT32_MAX || imageSize <= 0 || imageSize > SaveGame::kMaxImageBytes ||
        target->Seek(0, 2) != offset)
        return false;
    const int size = int(imageSize);
    std::vector<uint8_t> buffer(64 * 1024);
    for (int copied = 0; copied < size;) {
        const int part = image->Read(buffer.data(), (int)buffer.size());
        if (part <= 0 || !WriteAll(target, buffer.data(), part))
            return false;
        copied += part;
    }
    uint8_t trailer[8];
    PutWord(trailer, (uint32_t)offset);
    PutWord(trailer + 4, SaveGame::kImageMarker);
    return WriteAll(target, trailer, 8);
}

FileInterface* OpenInFolder(FileSys_Directory& folder, const String& name, int mode)
{
    FileInterface* file = folder.OpenFile(name, mode);
    if (file)
        file->SetDirectory(&folder);
    return file;
}

} // namespace

bool AppendSaveImage(FileSys_Directory& folder, const String& saveFile, const String& saveName)
{
    ObjCacheMgr* cache = ObjCacheMgr::Get();
    K5Texture* image = cache ? TextureOf(cache->FindCachedObject(SaveGame::kSaveImageName).Get()) : nullptr;
    if (!image || !image->HasD3DTexture())
        return true;

    // The texture goes to a file of its own first, beside the save; it is opened and removed by
    // that exact name.
    String imageFile = saveName;
    imageFile.SetExtension("d3dtx");
    imageFile += ".tmp";
    MetaStream stream;
    if (!stream.Open(folder.GetPath() + imageFile, eMetaStream_Write))
        return false;
    stream.SetWriteInPlace(true);
    const bool written =
        Meta::PerformOperation(image, GetMetaClassDescription<K5Texture>(), nullptr, eMetaOpSerialize, &stream) ==
        eMetaOp_Succeed;
    const bool closed = stream.Close();

    bool appended = false;
    if (written && closed) {
        FileInterface* target = OpenInFolder(folder, saveFile, FileInterface::kModeWriteAtEnd);
        FileInterface* source = OpenInFolder(folder, imageFile, FileInterface::kModeRead);
        appended = target && source && CopyImageAndTrailer(target, source);
        if (source)
            FileSysBase::CloseFile(source);
        // The save file is renamed into place next: what was appended must be on the disk.
        appended = appended && target->Flush();
        if (target)
            appended = FileSysBase::CloseFile(target) && appended;
    }
    if (folder.Exists(imageFile))
        folder.DeleteFile(imageFile);
    return appended;
}

void SaveGame::CacheSaveImage()
{
    ObjCacheMgr* cache = ObjCacheMgr::Get();
    if (K5Texture* image = cache ? TextureOf(TextureEntry(*cache, kSaveImageName)) : nullptr)
        image->CaptureScreen();
}

Handle<K5Texture> SaveGame::LoadSaveImage(const String& saveName)
{
    ObjCacheMgr* cache = ObjCacheMgr::Get();
    FileSysBase* fs = FileSysBase::Get();
    if (!cache || !fs)
        return Handle<K5Texture>();
    String textureName = saveName.FileName();
    textureName.SetExtension("d3dtx");
    HandleObjectInfo* entry = TextureEntry(*cache, textureName);
    K5Texture* texture = TextureOf(entry);
    if (!texture)
        return Handle<K5Texture>();
    Handle<K5Texture> handle{Ptr<HandleObjectInfo>(entry)};

    String path = saveName;
    path.SetExtension("save");
    if (!fs->IsPathName(path))
        return Handle<K5Texture>();
    // The image is read from the very file whose trailer was checked.
    FileInterface* file = FileSysBase::OpenOwnFile(path, FileInterface::kModeRead, 0);
    uint32_t offset = 0;
    if (!SaveGameFile::ReadImageOffset(file, offset)) {
        FileSysBase::CloseFile(file);
        return Handle<K5Texture>();
    }
    texture->Clear();
    MetaStream stream;
    if (!SaveGameFile::OpenOnFile(stream, file, path.FileName(), (int32_t)offset))
        return Handle<K5Texture>();
    const MetaOpResult read =
        Meta::PerformOperation(texture, GetMetaClassDescription<K5Texture>(), nullptr, eMetaOpSerialize, &stream);
    const bool failed = stream.Failed();
    stream.Close();
    // A picture in an earlier layout reads as a texture without image: the save has no picture.
    if (read != eMetaOp_Succeed || failed || !texture->HasD3DTexture()) {
        texture->Clear();
        return Handle<K5Texture>();
    }
    return handle;
}
