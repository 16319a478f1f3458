#pragma once
// Process stand-in: message boxes, ending the process, the probe for a system library and the
// program's own file name. Message boxes never wait for a person: each is recorded and written
// to standard output, and answers at once. Ending the process goes through an exit hook that
// tests replace (a test's hook usually throws, so that a fatal path unwinds back into the test).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace os {

constexpr uint32_t MB_OK = 0x0;
constexpr uint32_t MB_ICONWARNING = 0x30;
constexpr uint32_t MB_TASKMODAL = 0x2000;
constexpr int IDOK = 1;

struct MessageBoxRecord {
    std::string text;
    std::string title;
    uint32_t flags = 0;
};

// Records the box and writes it to standard output; answers IDOK.
int MessageBox(const char* text, const char* title, uint32_t flags);
std::vector<MessageBoxRecord> GetMessageBoxes();
void ClearMessageBoxes();

// Ends the process with the code through the exit hook. Without a hook, static objects are
// destroyed and the process ends (std::exit). A hook that returns does not let the caller go on:
// the process then ends at once without destroying static objects.
[[noreturn]] void ExitProcess(int code);
void SetExitHook(std::function<void(int)> hook);

// Whether the system library of that name can be loaded. Every library is present unless a
// test says otherwise; names compare without regard to case.
bool ProbeLibrary(const char* name);
void SetLibraryPresent(const char* name, bool present);

// The full path of the running program (empty when it cannot be read).
std::string GetModuleFileName();

} // namespace os
