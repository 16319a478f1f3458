#pragma once
// The program entry and the application main. WinMain probes for the graphics runtime, stores
// the program's path and hands over to AppMain, which builds the engine, runs it and shuts it
// down, and repeats that whole cycle while a reset asks for a restart; it ends the process with
// the run's result (1) through the platform's exit.
#include <cstdint>

int WinMain(uint64_t instance, uint64_t previousInstance, char* commandLine, int showCommand);
[[noreturn]] void AppMain(uint64_t instance, uint64_t previousInstance, char* commandLine, int showCommand);
