#pragma once
// How many threads are worth starting: one rule for every pool of the system.

// The cores this process may run on: its CPU set (fewer than the machine's under taskset or a
// cgroup's cpuset), at least 1.
unsigned UsableCores();
