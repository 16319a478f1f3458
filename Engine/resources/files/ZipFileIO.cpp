#include "resources/files/ZipFileIO.h"

#include <climits>
#include <cstdint>

#include "resources/files/FileInterface.h"
#include "resources/files/FileSysBase.h"

void MakeZipFileFunctions(zlib_filefunc_def* out)
{
    out->zopen_file = &ZipFileOpen;
    out->zread_file = &ZipFileRead;
    out->zwrite_file = &ZipFileWrite;
    out->ztell_file = &ZipFileTell;
    out->zseek_file = &ZipFileSeek;
    out->zclose_file = &ZipFileClose;
    out->zerror_file = &ZipFileError;
    out->opaque = nullptr;
}

voidpf ZCALLBACK ZipFileOpen(voidpf, const char* name, int mode)
{
    FileSysBase* fs = FileSysBase::Get();
    if (!fs || !name)
        return nullptr;
    // Reading opens the zip by its full path in the folder that holds it, so that zips of one
    // name in different folders stay apart; the file keeps no folder, which may go first.
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) == ZLIB_FILEFUNC_MODE_READ)
        return FileSysBase::OpenOwnFile(name, FileInterface::kModeRead, 1);
    return fs->OpenFileByMode(name, "wb");
}

uLong ZCALLBACK ZipFileRead(voidpf, voidpf file, void* buffer, uLong size)
{
    if (!file || !buffer)
        return 0;
    const int count = size > uLong(INT_MAX) ? INT_MAX : int(size);
    const int got = static_cast<FileInterface*>(file)->Read(buffer, count);
    return got > 0 ? uLong(got) : 0;
}

uLong ZCALLBACK ZipFileWrite(voidpf, voidpf file, const void* buffer, uLong size)
{
    if (!file || !buffer)
        return 0;
    const int count = size > uLong(INT_MAX) ? INT_MAX : int(size);
    const int written = static_cast<FileInterface*>(file)->Write(buffer, count);
    return written > 0 ? uLong(written) : 0;
}

long ZCALLBACK ZipFileTell(voidpf, voidpf file)
{
    if (!file)
        return -1;
    return static_cast<FileInterface*>(file)->GetPosition();
}

long ZCALLBACK ZipFileSeek(voidpf, voidpf file, uLong offset, int origin)
{
    if (!file)
        return -1;
    auto* f = static_cast<FileInterface*>(file);
    // Offsets come from the zip's own records. The seek is made from the start to the place
    // they name, and places that a file of the engine cannot hold (before its start, 2 GB and
    // beyond) are refused instead of wrapping round. Relative offsets arrive as unsigned words
    // and are read back as signed ones.
    const int64_t delta = int64_t(offset);
    if (origin != ZLIB_FILEFUNC_SEEK_SET && (delta > INT_MAX || delta < -int64_t(INT_MAX)))
        return -1;
    int64_t target;
    switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET:
        target = offset > uLong(INT_MAX) ? -1 : int64_t(offset);
        break;
    case ZLIB_FILEFUNC_SEEK_CUR:
        target = int64_t(f->GetPosition()) + delta;
        break;
    case ZLIB_FILEFUNC_SEEK_END:
        target = int64_t(f->GetSize()) + delta;
        break;
    default:
        return -1;
    }
    if (target < 0 || target > INT_MAX)
        return -1;
    // A seek to where the file already stands is skipped.
    if (target == f->GetPosition())
        return 0;
    return f->Seek(int(target), FileInterface::kSeekStart) == target ? 0 : -1;
}

int ZCALLBACK ZipFileClose(voidpf, voidpf file)
{
    FileSysBase::CloseFile(static_cast<FileInterface*>(file));
    return 0;
}

// minizip asks this only after a read of a few bytes of one of the zip's records came short. A
// record cut short is damage, never the normal end of the data, so the answer is always that the
// read failed (answering no error would let minizip go on with bytes it never read).
int ZCALLBACK ZipFileError(voidpf, voidpf) { return 1; }
