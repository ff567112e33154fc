#pragma once
// Pieces every benchmark uses: timing, the median, reading an input again right before a
// timed run (this machine reclaims page cache in the background), and running a program.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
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
    int Status = -1;            // the exit status; -1 when it did not start or end normally
    double Wall = 0;            // seconds from start to end, starting the process included
    double MaxResident = 0;     // peak resident memory of the process, bytes
    std::string Out;            // its standard output, when read back
};

// Runs args[0] (a path, or a name looked up in PATH) with its standard output read back
// when outFile is empty, else written to outFile (created afresh).
inline TSpawned Spawn(const std::vector<std::string>& args, const std::string& outFile = "")
{
    TSpawned run;
    int pipefd[2];
    if (::pipe(pipefd) != 0)
        return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (outFile.empty())
        posix_spawn_file_actions_adddup2(&actions, pipefd[1], STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addclose(&actions, pipefd[0]);
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const auto start = Clock::now();
    const bool started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipefd[1]);
    char buf[256];
    for (ssize_t n; (n = ::read(pipefd[0], buf, sizeof buf)) > 0;)
        run.Out.append(buf, static_cast<std::size_t>(n));
    ::close(pipefd[0]);
    int status = 0;
    struct rusage usage {};
    if (!started || ::wait4(pid, &status, 0, &usage) != pid)
        return run;
    run.Wall = std::chrono::duration<double>(Clock::now() - start).count();
    run.MaxResident = static_cast<double>(usage.ru_maxrss) * 1024;
    if (WIFEXITED(status))
        run.Status = WEXITSTATUS(status);
    return run;
}

}  // namespace bench
