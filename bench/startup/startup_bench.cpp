// Start-up of the program against a bare process start: `GameApp -frames 1` in the demo's project
// folder, and /bin/true started the same way (vforked and executed from the same folder, output to
// /dev/null, the same environment with the documents folder moved to a temporary folder).
//
// Runs are paired: every iteration starts both programs one after the other, in turn first, and
// times one of them; the two benchmarks differ only in which one they time. The figure is the
// CPU time the started process spent (user and system, from wait4), so the game's paced idle
// turn, a sleep, costs nothing. "peak RSS MB" is the timed program's own peak resident memory
// (VmHWM of its address space, read when it stops at its exit): the rusage figure would also
// count the benchmark's memory, which the child holds until it executes the program.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Run {
    bool ok = false;
    double cpuSeconds = 0.0;
    double peakRssMb = 0.0;
};

double Seconds(const timeval& t) { return (double)t.tv_sec + (double)t.tv_usec / 1e6; }

// The documents folder of the started programs: a temporary folder, made once.
const std::string& DocumentsFolder()
{
    static const std::string sFolder = [] {
        char pattern[] = "/tmp/qv_startup_bench_XXXXXX";
        const char* made = mkdtemp(pattern);
        return std::string(made ? made : "/tmp");
    }();
    return sFolder;
}

// VmHWM of a stopped process, in MB; 0 when it cannot be read.
double PeakRssMb(pid_t pid)
{
    const std::string path = "/proc/" + std::to_string(pid) + "/status";
    FILE* file = std::fopen(path.c_str(), "r");
    if (!file)
        return 0.0;
    char line[256];
    double kb = 0.0;
    while (std::fgets(line, sizeof(line), file))
        if (std::strncmp(line, "VmHWM:", 6) == 0)
            kb = std::atof(line + 6);
    std::fclose(file);
    return kb / 1024.0;
}

Run Start(const std::vector<std::string>& argv, const char* folder)
{
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("QV_DOCUMENTS_DIR=", 0) != 0)
            environment.emplace_back(*e);
    environment.push_back("QV_DOCUMENTS_DIR=" + DocumentsFolder());
    std::vector<char*> envp;
    for (std::string& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char*> argp;
    for (std::string& a : args)
        argp.push_back(a.data());
    argp.push_back(nullptr);

    // vfork, as posix_spawn does: the child borrows this process's memory until it executes the
    // program, and does nothing but system calls meanwhile.
    Run run;
    const pid_t pid = vfork();
    if (pid < 0)
        return run;
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        if (null < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0 || chdir(folder) != 0)
            _exit(127);
        // Stops at the program's start, so that its exit can be watched.
        ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        execve(argp[0], argp.data(), envp.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    bool traced = false;
    for (;;) {
        if (wait4(pid, &status, 0, &usage) != pid)
            return run;
        if (!WIFSTOPPED(status))
            break;
        const int signal = WSTOPSIG(status);
        if (!traced && signal == SIGTRAP) {
            // Stopped at the start: stop again at the exit, with the address space still there.
            traced = true;
            ptrace(PTRACE_SETOPTIONS, pid, nullptr, (void*)(long)(PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL));
            ptrace(PTRACE_CONT, pid, nullptr, nullptr);
        } else if (signal == SIGTRAP && (status >> 16) == PTRACE_EVENT_EXIT) {
            run.peakRssMb = PeakRssMb(pid);
            ptrace(PTRACE_CONT, pid, nullptr, nullptr);
        } else {
            ptrace(PTRACE_CONT, pid, nullptr, (void*)(long)signal);
        }
    }
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && run.peakRssMb > 0.0;
    run.cpuSeconds = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
    return run;
}

const std::vector<std::string> kGameApp = {QV_GAMEAPP_PATH, "-frames", "1"};
const std::vector<std::string> kTrue = {"/bin/true"};

// arg 0: 1 times the game, 0 times /bin/true.
void BM_StartUp(benchmark::State& state)
{
    const bool timeGame = state.range(0) != 0;
    double rss = 0.0;
    bool gameFirst = false;
    for (auto _ : state) {
        gameFirst = !gameFirst;
        Run game, bare;
        if (gameFirst) {
            game = Start(kGameApp, QV_DEMO_PROJECT_DIR);
            bare = Start(kTrue, QV_DEMO_PROJECT_DIR);
        } else {
            bare = Start(kTrue, QV_DEMO_PROJECT_DIR);
            game = Start(kGameApp, QV_DEMO_PROJECT_DIR);
        }
        if (!game.ok || !bare.ok) {
            state.SkipWithError("a program did not start or failed");
            break;
        }
        const Run& timed = timeGame ? game : bare;
        state.SetIterationTime(timed.cpuSeconds);
        if (timed.peakRssMb > rss)
            rss = timed.peakRssMb;
    }
    state.counters["peak RSS MB"] = rss;
    state.SetLabel(timeGame ? "GameApp -frames 1" : "/bin/true");
}
BENCHMARK(BM_StartUp)->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
