#pragma once
// Shell stand-in: starting another program on the engine's behalf. There is no shell here: the
// file is started directly as a program, and the parameter text is split into its arguments
// (blanks separate them, double quotes group them), so nothing in either text is interpreted
// by a command interpreter. Only the default verb and "open" start a program; other verbs
// (print, edit ...) need file associations this platform does not have and fail.
//
// Every request is recorded, started or not, so that tests can see what the engine asked for.
// The answer follows the platform's: above 32 on success, else an error code of 32 or below,
// which also becomes the thread's last error.
#include <cstdint>
#include <string>
#include <vector>

namespace os {

struct ShellRequest {
    bool hasVerb = false;
    std::string verb;
    std::string file;
    bool hasParameters = false;
    std::string parameters;
    std::vector<std::string> arguments;  // the parameters split as they were passed
    bool started = false;
};

// A null verb or parameters means none was given. The show command is taken and ignored: the
// program gets no window of ours.
intptr_t ShellExecute(const char* verb, const char* file, const char* parameters, int showCommand);

// The parameter text split into arguments: blanks separate, a double quote starts or ends a
// quoted part (blanks inside belong to the argument), two double quotes in a quoted part give one.
std::vector<std::string> SplitParameters(const std::string& parameters);

std::vector<ShellRequest> GetShellRequests();
void ClearShellRequests();

} // namespace os
