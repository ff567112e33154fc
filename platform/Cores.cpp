/*
 * Counts the CPUs in the calling thread's affinity mask, else the hardware's count.
 */
#include "Cores.h"

#include <algorithm>
#include <sched.h>
#include <thread>

unsigned UsableCores()
{
    cpu_set_t set;
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        return unsigned(std::max(1, CPU_COUNT(&set)));
    return std::max(1u, std::thread::hardware_concurrency());
}
