/*
 * Makes a scratch folder on disk and builds an engine file system over it. Tests place and read
 * files through host paths, while the engine's directory objects get the same places in engine
 * form. The file system holds plain pointers to directories that the fixture owns, so they are
 * taken out of it before they are destroyed. The folder itself goes last, once nothing of the
 * engine refers to it.
 */
#include "support/TempFileSystem.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/os/OsPath.h"

namespace test {

namespace {

std::string CurrentFolder()
{
    char buffer[4096];
    return getcwd(buffer, sizeof(buffer)) ? std::string(buffer) : std::string();
}

} // namespace

TempFolder::TempFolder(const std::string& prefix) : mPrevious(CurrentFolder())
{
    std::string pattern = "/tmp/" + prefix + "_XXXXXX";
    // mkdtemp replaces the X's in the string's own buffer, so the pattern holds the real path
    // afterwards.
    if (mkdtemp(pattern.data()))
        mPath = pattern;
}

TempFolder::~TempFolder()
{
    if (mPath.empty())
        return;
    const std::string current = CurrentFolder();
    // The added slash keeps a sibling from matching: "/tmp/a_12" does not lie in "/tmp/a_1". An
    // empty result means the current folder could not be read, and this counts as inside.
    const bool inside = current.empty() || current == mPath || current.rfind(mPath + "/", 0) == 0;
    if (inside && !mPrevious.empty() && chdir(mPrevious.c_str()) != 0)
        ADD_FAILURE() << "could not return to " << mPrevious;
    // Entries can be deleted only from a folder that is writable, hence the chmod before the rm.
    std::system(("chmod -R u+w '" + mPath + "' && rm -rf '" + mPath + "'").c_str());
}

String TempFolder::EnginePath(const std::string& relative) const
{
    return String(os::ToEnginePath(mPath + "/" + relative).c_str());
}

void TempFolder::Put(const std::string& relative, const std::string& text) const
{
    std::ofstream(mPath + "/" + relative, std::ios::binary) << text;
}

std::string TempFolder::Get(const std::string& relative) const
{
    std::ifstream in(mPath + "/" + relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TempFileSystem::TempFileSystem()
{
    mpFileSys = std::make_unique<FileSysBase>();
    mpGameData = std::make_unique<DirectoryWin32>(EnginePath(), false);
    mpFileSys->SetDirectory(FileSysBase::kGameDataDirectory, mpGameData.get());
    mpFileSys->AddDirectory(mpGameData.get(), false);
}

TempFileSystem::~TempFileSystem()
{
    for (auto& f : mFolders)
        mpFileSys->RemoveDirectory(f.get());
    mpFileSys->RemoveDirectory(mpGameData.get());
    // Comes after the removals and before the directory objects are freed below.
    mpFileSys->ReleaseDirectories();
    mFolders.clear();
    mpGameData.reset();
    mpFileSys.reset();
}

String TempFileSystem::EnginePath(const std::string& relative) const
{
    String p(os::ToEnginePath(mFolder.mPath + "/" + relative).c_str());
    // Only the folder itself gets the trailing backslash; a path such as "a/b" is left without
    // one.
    if (relative.empty() && (p.empty() || p.back() != '\\'))
        p += '\\';
    return p;
}

void TempFileSystem::WriteFile(const std::string& relative, const std::vector<uint8_t>& bytes) const
{
    // An existing file is replaced. Missing subfolders are not made, so AddFolder has to come
    // first for a file in one.
    std::ofstream out(HostPath(relative), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), (std::streamsize)bytes.size());
}

std::vector<uint8_t> TempFileSystem::ReadFile(const std::string& relative) const
{
    std::ifstream in(HostPath(relative), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool TempFileSystem::FileExists(const std::string& relative) const
{
    struct stat st;
    // A folder of that name does not count as a file.
    return ::stat(HostPath(relative).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

DirectoryWin32* TempFileSystem::AddFolder(const std::string& relative)
{
    ::mkdir(HostPath(relative).c_str(), 0755);
    // EnginePath ends only the root with a backslash, so the one for a subfolder is added here.
    mFolders.push_back(std::make_unique<DirectoryWin32>(EnginePath(relative) + "\\", false));
    mpFileSys->AddDirectory(mFolders.back().get(), false);
    return mFolders.back().get();
}

} // namespace test
