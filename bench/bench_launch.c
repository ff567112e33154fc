/* The launcher every benchmark starts its measured processes through (BenchSupport.h):
 *   bench_launch CORES PROGRAM [ARGS...]
 * Runs PROGRAM (looked up in PATH) on the first CORES of the cores it may use (0: all) and
 * writes "seconds peakKB status" to descriptor 3: the time from its fork to its exit, its
 * peak resident memory from wait4, and its exit status (-1 when it did not end normally).
 * Linux records the old address space's peak into a process's maxrss at exec, and a child
 * that posix_spawn starts shares its parent's address space until then: started straight
 * from a benchmark, it would report the benchmark's own peak. This process is small and
 * fresh, and its fork starts from its own small address space: plain C, loading nothing but
 * libc, so that the floor it sets is about a /bin/true's own peak. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double Now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

static void BindToCores(long cores)
{
    cpu_set_t all, set;
    if (cores <= 0 || sched_getaffinity(0, sizeof all, &all) != 0)
        return;
    CPU_ZERO(&set);
    long taken = 0;
    for (int c = 0; c < CPU_SETSIZE && taken < cores; ++c)
        if (CPU_ISSET(c, &all)) {
            CPU_SET(c, &set);
            ++taken;
        }
    sched_setaffinity(0, sizeof set, &set);
}

int main(int argc, char** argv)
{
    if (argc < 3 || fcntl(3, F_SETFD, FD_CLOEXEC) != 0) {
        fprintf(
            stderr,
            "usage: bench_launch CORES PROGRAM [ARGS...], with descriptor 3 open for the report\n");
        return 2;
    }
    BindToCores(strtol(argv[1], NULL, 10));
    const double start = Now();
    const pid_t pid = fork();
    if (pid == 0) {
        execvp(argv[2], argv + 2);
        _exit(127);
    }
    int status = 0;
    struct rusage usage;
    memset(&usage, 0, sizeof usage);
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid)
        return 1;
    const double seconds = Now() - start;
    char line[96];
    const int n = snprintf(line, sizeof line, "%.9f %ld %d\n", seconds, (long)usage.ru_maxrss,
                           WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    return write(3, line, (size_t)n) == n ? 0 : 1;
}
