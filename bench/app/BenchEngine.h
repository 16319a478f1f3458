#pragma once
// The engine started once in a temporary project folder for the whole benchmark run, shared by
// every benchmark of this executable (an engine cycle exists once per process). The user folder
// lies inside the project folder, never in the real documents folder.
#include <string>

class BenchEngine {
public:
    static BenchEngine& Get();
    bool IsStarted() const { return mbStarted; }
    // Host path of the project folder.
    const std::string& GetFolder() const { return mFolder; }

private:
    BenchEngine();
    ~BenchEngine();

    bool mbStarted = false;
    std::string mFolder;
};
