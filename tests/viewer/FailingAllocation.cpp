/*
 * Replaces the global operator new and delete with versions built on malloc and free, so that one
 * chosen request can be made to throw. Every form of new ends in Allocate or AllocateAligned, and
 * both ask Fails first. The constructor sets the counters Fails reads and the destructor disarms
 * them. These are shared by the whole process, so two objects alive at once would overwrite each
 * other's settings.
 */
#include "FailingAllocation.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<bool> GArmed{false};
std::atomic<bool> GFailed{false};
std::atomic<std::size_t> GCountdown{0};
std::size_t GMinBytes = 0;

bool Fails(std::size_t n)
{
    // Requests that are too small leave before the countdown and so are not counted.
    if (!GArmed.load(std::memory_order_relaxed) || n < GMinBytes)
        return false;
    // fetch_sub returns the value before the subtraction: with nth = 3 the counted calls see 3, 2
    // and 1, and the third fails.
    if (GCountdown.fetch_sub(1) != 1)
        return false;
    // Disarmed at once, so later allocations, such as those made while the error is handled,
    // succeed again.
    GArmed = false;
    GFailed = true;
    return true;
}

void* Allocate(std::size_t n)
{
    // malloc(0) may return null, which would look like exhausted memory, so at least one byte is
    // asked for.
    if (!Fails(n))
        if (void* p = std::malloc(n ? n : 1))
            return p;
    throw std::bad_alloc();
}

void* AllocateAligned(std::size_t n, std::align_val_t a)
{
    const auto align = static_cast<std::size_t>(a);
    // The size is rounded up to a multiple of the alignment, as aligned_alloc expects: 100 bytes
    // at 64 become 163 / 64 * 64 = 128.
    if (!Fails(n))
        if (void* p = std::aligned_alloc(align, (n + align - 1) / align * align))
            return p;
    throw std::bad_alloc();
}
template <class F> void* NoThrow(F allocate) noexcept
{
    try {
        return allocate();
    } catch (...) {
        return nullptr;
    }
}
}  // namespace

TFailingAllocation::TFailingAllocation(std::size_t nth, std::size_t minBytes)
{
    GMinBytes = minBytes;
    GCountdown = nth;
    GFailed = false;
    // Armed last, once the other values are set.
    GArmed = true;
}

TFailingAllocation::~TFailingAllocation()
{
    // GFailed stays as it is, so Failed() still answers after the object is gone.
    GArmed = false;
}

bool TFailingAllocation::Failed()
{
    return GFailed;
}

void* operator new(std::size_t n)
{
    return Allocate(n);
}
void* operator new[](std::size_t n)
{
    return Allocate(n);
}
void* operator new(std::size_t n, std::align_val_t a)
{
    return AllocateAligned(n, a);
}
void* operator new[](std::size_t n, std::align_val_t a)
{
    return AllocateAligned(n, a);
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept
{
    return NoThrow([n] { return Allocate(n); });
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept
{
    return NoThrow([n] { return Allocate(n); });
}
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return NoThrow([n, a] { return AllocateAligned(n, a); });
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return NoThrow([n, a] { return AllocateAligned(n, a); });
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    std::free(p);
}
