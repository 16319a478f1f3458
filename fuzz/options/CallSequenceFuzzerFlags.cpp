// libFuzzer defaults of the call-sequence targets, put before the command line's own flags so
// that a flag given there still wins.
//
// -reload=0: by default the fuzzer lists its output folder every second and stats each file in
// it, to take in inputs that other processes wrote there. These targets run as one process per
// folder, so the listing never finds anything; with a corpus of a few thousand files it was about
// a hundredth of the run. What is run, and how inputs are chosen, is unchanged.
#include <cstring>

namespace {

constexpr const char* kDefaultFlags[] = {"-reload=0"};
constexpr int kDefaultFlagCount = int(sizeof(kDefaultFlags) / sizeof(kDefaultFlags[0]));

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    if (!argc || !argv || *argc < 1)
        return 0;
    // Kept for the process's life: libFuzzer reads the array after this returns.
    static char** sArgs = new char*[size_t(*argc + kDefaultFlagCount + 1)];
    sArgs[0] = (*argv)[0];
    for (int i = 0; i < kDefaultFlagCount; ++i)
        sArgs[1 + i] = const_cast<char*>(kDefaultFlags[i]);
    for (int i = 1; i <= *argc; ++i) // the closing null too
        sArgs[kDefaultFlagCount + i] = (*argv)[i];
    *argc += kDefaultFlagCount;
    *argv = sArgs;
    return 0;
}
