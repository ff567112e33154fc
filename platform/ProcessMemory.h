#pragma once
// How the C library's allocator serves the viewer, set once at the start of the process (it
// holds for every thread, so no part of the window sets it for itself).
//
// Each thread that allocates may get an arena of its own, with 64 MB of address space held
// for it: a machine's worth of threads (the preview's renderer, the work spread over the
// cores) would hold gigabytes, which a limit on the address space refuses long before the
// memory is used; so would their stacks at the default size. Freed memory at the heap's top is kept up to a bound, so that the
// software renderer's tens of MB per frame are not handed back and faulted in again.
void TuneProcessMemory();
