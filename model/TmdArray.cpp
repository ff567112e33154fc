#include "TmdArray.h"

#include "Errors.h"

#include <new>
#include <sys/mman.h>

namespace tmd_detail {

namespace {
// Blocks from this size up are aligned to huge pages.
constexpr std::size_t LargeBlock = std::size_t(4) << 20;
constexpr std::size_t HugePage = std::size_t(2) << 20;
}  // namespace

void* AllocateBlock(std::size_t bytes)
{
    if (bytes < LargeBlock) {
        void* p = ::operator new(bytes, std::nothrow);
        if (!p)
            throw EOutOfMemory();
        return p;
    }
    void* p = ::operator new(bytes, std::align_val_t(HugePage), std::nothrow);
    if (!p)
        throw EOutOfMemory();
    // A big list is filled once, front to back; with 4 KB pages the faults on the fresh
    // pages would cost more than the copy itself.
    ::madvise(p, bytes & ~(HugePage - 1), MADV_HUGEPAGE);
    return p;
}

void FreeBlock(void* block, std::size_t bytes) noexcept
{
    if (bytes < LargeBlock)
        ::operator delete(block);
    else
        ::operator delete(block, std::align_val_t(HugePage));
}

}  // namespace tmd_detail
