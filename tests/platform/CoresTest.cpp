// The one rule for how many threads are worth starting: the process's CPU set.
#include "Cores.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

TEST(Cores, TheProcessesCpuSetCounts)
{
    cpu_set_t all;
    ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(UsableCores(), unsigned(CPU_COUNT(&all)));
    // Narrowed to one core, as taskset does, in a child so that this process keeps its set.
    const pid_t pid = ::fork();
    if (pid == 0) {
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &all)) {
                CPU_SET(cpu, &one);
                break;
            }
        ::_exit(::sched_setaffinity(0, sizeof one, &one) == 0 && UsableCores() == 1 ? 0 : 1);
    }
    int status = -1;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}
