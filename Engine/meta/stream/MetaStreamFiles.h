#pragma once
// The files of meta streams. Files belong to the file layer, which sits above meta, so a meta
// stream reaches its file only through this table. The file layer installs it whenever it makes
// a file or its file-system root (resources/files/MetaStreamFiles.cpp); without it a stream has
// no file and opening fails.
#include <cstdint>

#include "meta/stream/MetaStream.h"

class FileInterface;
class String;

struct MetaStreamFiles {
    // The open file, as FileInterface answers them.
    int (*mpRead)(FileInterface* pFile, void* pBuffer, int count);
    int (*mpWrite)(FileInterface* pFile, const void* pBuffer, int count);
    int64_t (*mpSeek)(FileInterface* pFile, int64_t offset, int origin);
    int64_t (*mpGetPosition)(FileInterface* pFile);
    int64_t (*mpGetSize)(FileInterface* pFile);
    // Copies the rest of the file to the destination; answers the bytes copied.
    int (*mpCopyTo)(FileInterface* pFile, FileInterface* pDestination);
    // The file's form of stored data.
    bool (*mpHasDebugStrings)(FileInterface* pFile);
    bool (*mpHasMemberBlocks)(FileInterface* pFile);
    // The file's bytes from its position on, with their count, when the file holds them in
    // memory that stays put while it is read; null otherwise. A reading stream then takes its
    // bytes where they are instead of copying them into a read-ahead buffer first.
    const uint8_t* (*mpViewBytes)(FileInterface* pFile, int64_t* pCount);

    // The file-system half of MetaStream::Open, after the stream has taken its mode and name:
    // reading finds the bare name through the search list and reads the header; writing finds
    // the target folder and gives the stream a memory file for the body.
    bool (*mpOpen)(MetaStream& stream, const String& path, MetaStreamMode mode, int32_t startOffset);
    // The file-system half of MetaStream::Close of an open stream: a read file is closed; a
    // written stream's header and body go to its file in the target folder, which they replace
    // in one step only when every byte was written (see MetaStream::Close).
    bool (*mpClose)(MetaStream& stream);
    // Whether the search list finds a bare name (version records choose their file name by it).
    bool (*mpExists)(const String& name);
};

namespace Meta {
// Installs the file layer's table; installing the same table again changes nothing.
void InstallStreamFiles(const MetaStreamFiles* pFiles);
// The installed table, or null before the file layer made anything.
const MetaStreamFiles* GetStreamFiles();
} // namespace Meta
