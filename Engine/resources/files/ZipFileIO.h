#pragma once
// The I/O callbacks through which minizip reads zip files: every byte goes through the engine's
// file system (FileSysBase), so zip files are opened by the same rules as any other file, path
// case included; a zip named by its full path is opened in its own folder. The stream handed to
// minizip is the opened FileInterface.
#include <minizip/ioapi.h>

// Fills a callback set for unzOpen2.
void MakeZipFileFunctions(zlib_filefunc_def* out);

voidpf ZCALLBACK ZipFileOpen(voidpf opaque, const char* name, int mode);
uLong ZCALLBACK ZipFileRead(voidpf opaque, voidpf file, void* buffer, uLong size);
uLong ZCALLBACK ZipFileWrite(voidpf opaque, voidpf file, const void* buffer, uLong size);
long ZCALLBACK ZipFileTell(voidpf opaque, voidpf file);
long ZCALLBACK ZipFileSeek(voidpf opaque, voidpf file, uLong offset, int origin);
int ZCALLBACK ZipFileClose(voidpf opaque, voidpf file);
int ZCALLBACK ZipFileError(voidpf opaque, voidpf file);
