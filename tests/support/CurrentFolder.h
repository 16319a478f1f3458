#pragma once
// Keeps the process's current folder: engine code that makes a folder current (the game data,
// a script's choice) would otherwise leave later tests of the same process in a temporary folder
// that is gone.
#include <string>

namespace test {

class KeepCurrentFolder {
public:
    KeepCurrentFolder();
    ~KeepCurrentFolder();
    KeepCurrentFolder(const KeepCurrentFolder&) = delete;
    KeepCurrentFolder& operator=(const KeepCurrentFolder&) = delete;

private:
    std::string mFolder;
};

} // namespace test
