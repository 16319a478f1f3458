/*
 * Turns a shell request into a directly spawned child process and keeps a record of it.
 * ShellExecute splits the parameters, refuses an empty file or a verb other than open, and
 * otherwise hands the resolved program to Spawn. The outcome becomes the platform's answer, with
 * the last error set on failure. The request is stored under the state's mutex only once that
 * outcome is known, so readers never see a half-filled entry.
 */
#include "platform/process/OsShell.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/os/OsError.h"
#include "platform/os/OsPath.h"

extern char** environ;

namespace os {

namespace {

// The platform's answers of 32 and below.
constexpr intptr_t kShellFileNotFound = 2;
constexpr intptr_t kShellAccessDenied = 5;
constexpr intptr_t kShellNoAssociation = 31;
constexpr intptr_t kShellStarted = 42;

struct ShellState {
    std::mutex mutex;
    std::vector<ShellRequest> requests;
};

ShellState& GetState()
{
    // Never deleted, so the mutex and the list stay usable while static objects are destroyed at
    // exit.
    static ShellState* state = new ShellState;
    return *state;
}

bool IsOpenVerb(const ShellRequest& request)
{
    if (!request.hasVerb)
        return true;
    return strcasecmp(request.verb.c_str(), "open") == 0;
}

// The program as the operating system names it: a path is mapped like every engine path; a bare
// name is looked up in the program search path by the spawn call.
std::string ProgramPath(const std::string& file)
{
    if (file.find('\\') == std::string::npos && file.find('/') == std::string::npos)
        return file;
    return ResolvePath(file);
}

// Starts the program without waiting for it; a detached waiter collects it when it ends, so
// that no finished child is left behind.
int Spawn(const std::string& program, const std::vector<std::string>& arguments)
{
    std::vector<std::string> texts;
    texts.push_back(program);
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // Pointers are taken only after the list is complete, because a growing vector may move its
    // strings and leave earlier pointers dangling.
    for (std::string& text : texts)
        argv.push_back(text.data());
    // The spawn call finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);

    pid_t child = 0;
    // The error number is the return value itself; errno is not the place to look.
    const int result = posix_spawnp(&child, program.c_str(), nullptr, nullptr, argv.data(), environ);
    if (result != 0)
        return result;
    // The child's id is captured by value, since this function returns while the thread still
    // waits.
    std::thread([child] {
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return 0;
}

intptr_t Fail(intptr_t answer, uint32_t lastError)
{
    SetLastError(lastError);
    return answer;
}

} // namespace

std::vector<std::string> SplitParameters(const std::string& parameters)
{
    std::vector<std::string> arguments;
    std::string current;
    bool inArgument = false;
    bool quoted = false;
    for (size_t i = 0; i < parameters.size(); ++i) {
        const char c = parameters[i];
        if (c == '"') {
            // Inside quotes a doubled quote is one literal character: "a""b" gives a"b. The extra
            // step skips the second quote, which would otherwise end the quoted part.
            if (quoted && i + 1 < parameters.size() && parameters[i + 1] == '"') {
                current += '"';
                ++i;
            } else {
                quoted = !quoted;
            }
            // Set even when no character follows, so that "" yields an empty argument. For
            // example, a "b c"d "" gives three: a, then b cd, then an empty one.
            inArgument = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            // In a run of blanks only the first ends an argument; the others find none open and
            // add nothing.
            if (inArgument)
                arguments.push_back(current);
            current.clear();
            inArgument = false;
        } else {
            current += c;
            inArgument = true;
        }
    }
    // The last argument has no blank after it, and an unclosed quote also ends here.
    if (inArgument)
        arguments.push_back(current);
    return arguments;
}

intptr_t ShellExecute(const char* verb, const char* file, const char* parameters, int)
{
    ShellRequest request;
    request.hasVerb = verb != nullptr;
    request.verb = verb ? verb : "";
    request.file = file ? file : "";
    request.hasParameters = parameters != nullptr;
    request.parameters = parameters ? parameters : "";
    request.arguments = SplitParameters(request.parameters);

    intptr_t answer = kShellStarted;
    if (request.file.empty()) {
        answer = Fail(kShellFileNotFound, kErrorFileNotFound);
    } else if (!IsOpenVerb(request)) {
        answer = Fail(kShellNoAssociation, kErrorInvalidParameter);
    } else {
        const int result = Spawn(ProgramPath(request.file), request.arguments);
        // A missing file or folder answers 2; any other spawn failure answers 5.
        if (result == ENOENT || result == ENOTDIR)
            answer = Fail(kShellFileNotFound, kErrorFileNotFound);
        else if (result != 0)
            answer = Fail(kShellAccessDenied, kErrorAccessDenied);
    }
    request.started = answer > 32;

    ShellState& state = GetState();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.requests.push_back(request);
    return answer;
}

std::vector<ShellRequest> GetShellRequests()
{
    ShellState& state = GetState();
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.requests;
}

void ClearShellRequests()
{
    ShellState& state = GetState();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.requests.clear();
}

} // namespace os
