#pragma once
// Test helpers for files that cannot be written or opened: a full disk made with the process's
// file-size limit, and a guard that ends a run an open of a FIFO would hang.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

namespace test {

// Any write that makes a file of this process longer than `bytes` fails (SIGXFSZ ignored), as
// writes on a full disk do, until the object goes.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGXFSZ, &ignore, &mOldAction);
        getrlimit(RLIMIT_FSIZE, &mOld);
        rlimit limit = mOld;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &mOld);
        sigaction(SIGXFSZ, &mOldAction, nullptr);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit mOld = {};
    struct sigaction mOldAction = {};
};

// An open that waits on a FIFO forever ends the test run instead of hanging it.
struct HangGuard {
    explicit HangGuard(unsigned seconds = 60) { alarm(seconds); }
    ~HangGuard() { alarm(0); }
};

} // namespace test
