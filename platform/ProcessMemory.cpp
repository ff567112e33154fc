#include "ProcessMemory.h"

#include <cstddef>
#include <cstdlib>  // says whether this is the GNU C library
#ifdef __GLIBC__
#include <malloc.h>
#include <pthread.h>
#endif

namespace {

constexpr int ArenaMax = 4;               // the main heap and three more
constexpr int TrimThreshold = 256 << 20;  // free memory kept at the heap's top
// The stack of a thread made without a size of its own (the renderer's, Qt's, ours): no
// thread recurses deeply, and 8 MB each (the main thread's limit, glibc's default) would
// hold hundreds of MB for a machine's worth of them.
constexpr std::size_t ThreadStack = 2 << 20;

}  // namespace

void TuneProcessMemory()
{
#ifdef __GLIBC__
    mallopt(M_ARENA_MAX, ArenaMax);
    mallopt(M_TRIM_THRESHOLD, TrimThreshold);
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) == 0) {
        if (pthread_attr_setstacksize(&attr, ThreadStack) == 0)
            pthread_setattr_default_np(&attr);
        pthread_attr_destroy(&attr);
    }
#endif
}
