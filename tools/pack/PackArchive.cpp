// Packs a game's files into one resource archive, the way a game ships them: scripts
// ("x.lua") are enciphered with the data cipher and stored as "x.lenc", every other file is
// stored as it is. The archive is written by the engine's own writer, chunked, compressed and
// enciphered, and then read back whole through the engine's reader before the tool reports
// success.
//
//   qv_pack <archive.qvarch> <file>...
//
// An archive already at the output path is replaced. Entry names are the files' names in lower
// case; two files with the same entry name are refused.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/cipher/Blowfish.h"
#include "platform/os/OsFileSystem.h"
#include "platform/os/OsPath.h"
#include "resources/files/DirectoryWin32.h"
#include "resources/files/FileMemory.h"
#include "resources/files/FileSysBase.h"
#include "resources/files/QVArchive.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Entry {
    std::string mName; // entry name, lower case
    Bytes mBytes;      // stored bytes
};

int Fail(const std::string& message)
{
    std::fprintf(stderr, "qv_pack: %s\n", message.c_str());
    return 1;
}

bool ReadHostFile(const std::string& path, Bytes& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

std::string ToLower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return text;
}

// A script is stored as the engine reads it: the name's extension becomes "lenc" and the text is
// enciphered over its whole 8-byte blocks; a shorter tail stays plain.
Entry MakeEntry(const std::string& path, Bytes bytes)
{
    std::string name = ToLower(std::filesystem::path(path).filename().string());
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && name.substr(dot) == ".lua") {
        name = name.substr(0, dot) + ".lenc";
        Blowfish cipher;
        cipher.Init();
        cipher.Encrypt(bytes.data(), unsigned(bytes.size() & ~size_t(7)));
    }
    return Entry{name, std::move(bytes)};
}

// The writer keeps its temporary files in the file system's tool directory: a fresh folder
// beside the archive, removed afterwards.
class PackingFileSystem {
public:
    explicit PackingFileSystem(const std::string& outputFolder)
    {
        std::string pattern = outputFolder + "/.qv_pack_XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back(0);
        if (!mkdtemp(buffer.data()))
            return;
        mToolFolder = buffer.data();
        mpFileSys = std::make_unique<FileSysBase>();
        const String folder = String(os::ToEnginePath(outputFolder).c_str()) + "\\";
        const String tool = String(os::ToEnginePath(mToolFolder).c_str()) + "\\";
        mpOutput = std::make_unique<DirectoryWin32>(folder, false);
        mpTool = std::make_unique<DirectoryWin32>(tool, false);
        mpFileSys->SetDirectory(FileSysBase::kGameDataDirectory, mpOutput.get());
        mpFileSys->SetDirectory(FileSysBase::kToolDirectory, mpTool.get());
        mpFileSys->AddDirectory(mpOutput.get(), false);
    }
    ~PackingFileSystem()
    {
        if (mpFileSys) {
            mpFileSys->RemoveDirectory(mpOutput.get());
            mpFileSys->ReleaseDirectories();
        }
        mpTool.reset();
        mpOutput.reset();
        mpFileSys.reset();
        if (!mToolFolder.empty())
            os::DeleteTree(os::ToEnginePath(mToolFolder).c_str());
    }
    bool Ready() const { return mpFileSys != nullptr; }

private:
    std::string mToolFolder;
    std::unique_ptr<FileSysBase> mpFileSys;
    std::unique_ptr<DirectoryWin32> mpOutput;
    std::unique_ptr<DirectoryWin32> mpTool;
};

bool WriteArchive(const String& archivePath, const std::vector<Entry>& entries)
{
    std::vector<std::unique_ptr<FileMemory>> sources;
    QVArchive writer;
    writer.Activate(archivePath); // no file there: an archive without entries
    writer.mDataMode = QVArchive::kDataChunked;
    writer.mbEncrypted = true;
    for (const Entry& entry : entries) {
        sources.push_back(std::make_unique<FileMemory>());
        FileMemory& file = *sources.back();
        if (!entry.mBytes.empty() && file.Write(entry.mBytes.data(), int(entry.mBytes.size())) != int(entry.mBytes.size()))
            return false;
        file.SetName(String(entry.mName.c_str()));
        if (!writer.QueueFileInterface(&file, false))
            return false;
    }
    writer.CommitQueuedFiles(nullptr);
    return writer.mEntries.size() == entries.size();
}

// Every entry reads back through a fresh activation exactly as it was packed.
bool ReadsBack(const String& archivePath, const std::vector<Entry>& entries, std::string& problem)
{
    QVArchive reader;
    reader.Activate(archivePath);
    if (reader.mEntries.size() != entries.size()) {
        problem = "the archive holds " + std::to_string(reader.mEntries.size()) + " entries instead of " +
                  std::to_string(entries.size());
        return false;
    }
    for (const Entry& entry : entries) {
        FileInterface* file = reader.OpenFile(String(entry.mName.c_str()), FileInterface::kModeRead);
        if (!file) {
            problem = "\"" + entry.mName + "\" cannot be opened";
            return false;
        }
        Bytes back(size_t(file->GetSize() > 0 ? file->GetSize() : 0));
        const int got = back.empty() ? 0 : file->Read(back.data(), int(back.size()));
        FileSysBase::CloseFile(file);
        if (got != int(back.size()) || back != entry.mBytes) {
            problem = "\"" + entry.mName + "\" reads back differently";
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return Fail("usage: qv_pack <archive.qvarch> <file>...");
    std::error_code error;
    const std::filesystem::path outputPath = std::filesystem::absolute(argv[1], error);
    const std::string output = outputPath.string();

    std::vector<Entry> entries;
    std::set<std::string> names;
    for (int i = 2; i < argc; ++i) {
        Bytes bytes;
        if (!ReadHostFile(argv[i], bytes))
            return Fail(std::string("cannot read \"") + argv[i] + "\"");
        Entry entry = MakeEntry(argv[i], std::move(bytes));
        if (!names.insert(entry.mName).second)
            return Fail("two files give the entry \"" + entry.mName + "\"");
        entries.push_back(std::move(entry));
    }

    const std::string folder = outputPath.parent_path().string();
    std::filesystem::create_directories(folder, error);
    if (error)
        return Fail("cannot make the folder \"" + folder + "\"");
    // The writer adds to an archive it finds: start from none.
    std::filesystem::remove(outputPath, error);
    if (error)
        return Fail("cannot replace \"" + output + "\"");

    PackingFileSystem fileSystem(folder);
    if (!fileSystem.Ready())
        return Fail("cannot make a temporary folder beside \"" + output + "\"");
    const String archivePath(os::ToEnginePath(output).c_str());
    if (!WriteArchive(archivePath, entries))
        return Fail("\"" + output + "\" could not be written");
    std::string problem;
    if (!ReadsBack(archivePath, entries, problem)) {
        ::unlink(output.c_str());
        return Fail("\"" + output + "\" is damaged: " + problem);
    }
    std::printf("qv_pack: %s: %zu entries\n", output.c_str(), entries.size());
    return 0;
}
