#pragma once
// Pieces every benchmark uses: timing, the median, reading an input again right before a
// timed run (this machine reclaims page cache in the background), and running a program
// (through bench_launch, whose path the build gives as VELMARO_BENCH_LAUNCH).
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace bench {

using Clock = std::chrono::steady_clock;

inline double Seconds(const std::function<void()>& work)
{
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

inline double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Reads the whole file once, so that the run after it finds it in the page cache.
inline void ReadAgain(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::vector<char> block(1 << 20);
    while (fd >= 0 && ::read(fd, block.data(), block.size()) > 0) {
    }
    if (fd >= 0)
        ::close(fd);
}

struct TSpawned {
    int Status = -1;         // the exit status; -1 when it did not start or end normally
    double Wall = 0;         // seconds from its fork to its end, starting the process included
    double MaxResident = 0;  // peak resident memory of the process, bytes
    std::string Out;         // its standard output, when read back
};

struct TSpawnOptions {
    unsigned Cores = 0;  // run on the first this many of the cores this process may use; 0: all
    bool DiscardErrors = false;  // its standard error thrown away, else shared with this process
};

// Runs args[0] (a path, or a name looked up in PATH) with its standard output read back
// when outFile is empty, else written to outFile (created afresh). It is started through
// bench_launch, a fresh small process that forks it and reports its wait4 figures: started
// straight from here, it would count this process's own peak as its own (see bench_launch.c).
inline TSpawned Spawn(const std::vector<std::string>& args, const std::string& outFile = "",
                      const TSpawnOptions& options = {})
{
    TSpawned run;
    int out[2], report[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return run;
    if (::pipe2(report, O_CLOEXEC) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (outFile.empty())
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (options.DiscardErrors)
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, report[1], 3);
    const std::string coreCount = std::to_string(options.Cores);
    std::vector<char*> argv{const_cast<char*>(VELMARO_BENCH_LAUNCH),
                            const_cast<char*>(coreCount.c_str())};
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const bool started =
        posix_spawn(&pid, VELMARO_BENCH_LAUNCH, &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(report[1]);
    char buf[256];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;)
        run.Out.append(buf, static_cast<std::size_t>(n));
    ::close(out[0]);
    std::string figures;
    for (ssize_t n; (n = ::read(report[0], buf, sizeof buf)) > 0;)
        figures.append(buf, static_cast<std::size_t>(n));
    ::close(report[0]);
    int status = 0;
    if (!started || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return run;
    long peakKb = 0;
    if (std::sscanf(figures.c_str(), "%lf %ld %d", &run.Wall, &peakKb, &run.Status) != 3)
        run.Status = -1;
    run.MaxResident = static_cast<double>(peakKb) * 1024;
    return run;
}

// A line of /proc/self/status in bytes ("VmRSS", "VmHWM").
inline std::int64_t StatusBytes(const char* key)
{
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f)
        return 0;
    char line[256];
    long long kb = 0;
    const std::size_t n = std::strlen(key);
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, key, n) == 0 && line[n] == ':')
            kb = std::atoll(line + n + 1);
    std::fclose(f);
    return kb * 1024;
}

// The self-check of Spawn's peaks: the floor under every one of them, a fresh /bin/true,
// beside this process's own peak, which a child started straight from here would report.
inline void PrintPeakFloor()
{
    const TSpawned floor = Spawn({"/bin/true"});
    std::printf(
        "peak memory of a fresh /bin/true through the launcher: %.1f MiB (this process's own peak: %.1f MiB)\n",
        floor.Status == 0 ? floor.MaxResident / (1 << 20) : -1.0,
        static_cast<double>(StatusBytes("VmHWM")) / (1 << 20));
}

// How many cores this process may run on, as taskset or a cgroup gave them.
inline unsigned CpuCount()
{
    cpu_set_t set;
    if (::sched_getaffinity(0, sizeof set, &set) != 0)
        return std::max(1u, std::thread::hardware_concurrency());
    return unsigned(std::max(1, CPU_COUNT(&set)));
}

// The cores this process may run on, as taskset or a cgroup gave them: "4 (cores 10-13)".
inline std::string CpuSetText()
{
    cpu_set_t set;
    if (::sched_getaffinity(0, sizeof set, &set) != 0)
        return std::to_string(std::thread::hardware_concurrency()) + " (cores not known)";
    std::string list;
    for (int c = 0; c < CPU_SETSIZE; ++c) {
        if (!CPU_ISSET(c, &set))
            continue;
        int last = c;
        while (last + 1 < CPU_SETSIZE && CPU_ISSET(last + 1, &set))
            ++last;
        list += (list.empty() ? "" : ",") + std::to_string(c);
        if (last > c)
            list += "-" + std::to_string(last);
        c = last;
    }
    return std::to_string(CPU_COUNT(&set)) + " (cores " + list + ")";
}

// The machine's load average over the last minute, as /proc/loadavg says.
inline double LoadAverage()
{
    double load = -1;
    if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1)
            load = -1;
        std::fclose(f);
    }
    return load;
}

// A load of its own beside a measurement, as a busy machine brings: on each of threads
// threads, fresh memory taken, written through and given back, 64 MiB at a time, with no
// pause. It stops when destroyed, and by itself after at most maxSeconds.
class TBackgroundLoad {
public:
    TBackgroundLoad(unsigned threads, double maxSeconds)
    {
        const auto until = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                              std::chrono::duration<double>(maxSeconds));
        for (unsigned i = 0; i < threads; ++i)
            FThreads.emplace_back([this, until] {
                constexpr std::size_t Block = std::size_t(64) << 20;
                while (!FStop.load(std::memory_order_relaxed) && Clock::now() < until) {
                    void* p = ::mmap(nullptr, Block, PROT_READ | PROT_WRITE,
                                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
                    if (p == MAP_FAILED)
                        break;
                    std::memset(p, 0x5A, Block);
                    ::munmap(p, Block);
                }
            });
    }
    ~TBackgroundLoad()
    {
        FStop = true;
        for (std::thread& t : FThreads)
            t.join();
    }
    TBackgroundLoad(const TBackgroundLoad&) = delete;
    TBackgroundLoad& operator=(const TBackgroundLoad&) = delete;

private:
    std::atomic<bool> FStop{false};
    std::vector<std::thread> FThreads;
};

// The median and the lowest and highest of fresh runs, as "1.23x (1.10..1.40)".
inline std::string Spread(const std::vector<double>& v)
{
    char text[64];
    const auto [low, high] = std::minmax_element(v.begin(), v.end());
    std::snprintf(text, sizeof text, "%.2fx (%.2f..%.2f)", Median(v), *low, *high);
    return text;
}

}  // namespace bench
