#include "ProcessMemory.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

constexpr int ArenaMax = 4;               // the main heap and three more
constexpr int TrimThreshold = 256 << 20;  // free memory kept at the heap's top

}  // namespace

void TuneProcessMemory()
{
#ifdef __GLIBC__
    mallopt(M_ARENA_MAX, ArenaMax);
    mallopt(M_TRIM_THRESHOLD, TrimThreshold);
#endif
}
