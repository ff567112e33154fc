#include "MappedStream.h"

#include "Errors.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Reading gives back the pages more than this far behind it, this many at a time.
constexpr std::int64_t GiveBackStep = std::int64_t(4) << 20;
constexpr std::int64_t CopyPart = std::int64_t(1) << 20;

// The mappings the bus-error handler may mend: a read past the end of a file that shrank
// gets a page of zeros in place and the stream's flag set, and the copy goes on.
constexpr int MaxMappings = 16;

struct TMappingEntry {
    std::atomic<bool> Used{false};
    std::atomic<std::uintptr_t> Begin{0};
    std::atomic<std::uintptr_t> End{0};
    std::atomic<std::atomic<int>*> Flag{nullptr};
};

TMappingEntry GMappings[MaxMappings];
struct sigaction GPreviousAction {};
std::uintptr_t GPageSize = 4096;
std::once_flag GInstalled;

void OnBusError(int sig, siginfo_t* info, void* context)
{
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    for (TMappingEntry& m : GMappings) {
        const std::uintptr_t begin = m.Begin.load(std::memory_order_acquire);
        if (begin == 0 || address < begin || address >= m.End.load(std::memory_order_acquire))
            continue;
        void* page = reinterpret_cast<void*>(address & ~(GPageSize - 1));
        if (::mmap(page, GPageSize, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) ==
            MAP_FAILED)
            break;
        m.Flag.load(std::memory_order_acquire)->store(1, std::memory_order_relaxed);
        return;
    }
    // Not a mapping of ours: whoever handled the signal before handles it.
    if ((GPreviousAction.sa_flags & SA_SIGINFO) && GPreviousAction.sa_sigaction) {
        GPreviousAction.sa_sigaction(sig, info, context);
        return;
    }
    if (GPreviousAction.sa_handler != SIG_DFL && GPreviousAction.sa_handler != SIG_IGN) {
        GPreviousAction.sa_handler(sig);
        return;
    }
    // The default action, when the faulting access runs again.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(sig, &fallback, nullptr);
}

void InstallHandler()
{
    GPageSize = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    struct sigaction action {};
    action.sa_sigaction = &OnBusError;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, &GPreviousAction);
}

int Register(const void* memory, std::int64_t size, std::atomic<int>* flag)
{
    std::call_once(GInstalled, InstallHandler);
    for (int i = 0; i < MaxMappings; ++i) {
        bool expected = false;
        if (!GMappings[i].Used.compare_exchange_strong(expected, true))
            continue;
        GMappings[i].Flag.store(flag, std::memory_order_release);
        GMappings[i].End.store(
            reinterpret_cast<std::uintptr_t>(memory) + static_cast<std::uintptr_t>(size),
            std::memory_order_release);
        GMappings[i].Begin.store(reinterpret_cast<std::uintptr_t>(memory),
                                 std::memory_order_release);
        return i;
    }
    return -1;
}

void Unregister(int slot)
{
    GMappings[slot].Begin.store(0, std::memory_order_release);
    GMappings[slot].End.store(0, std::memory_order_release);
    GMappings[slot].Flag.store(nullptr, std::memory_order_release);
    GMappings[slot].Used.store(false, std::memory_order_release);
}

void CopyBytes(void* destination, const void* source, std::size_t bytes)
{
    std::memcpy(destination, source, bytes);
}

}  // namespace

TMappedFileStream::TMappedFileStream(const std::string& fileName)
{
    // O_NONBLOCK and regular files only, as for the file stream.
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0)
            ::close(fd);
        throw EFOpenError(fileName);
    }
    FSize = static_cast<std::int64_t>(st.st_size);
    if (FSize > 0) {
        void* p = ::mmap(nullptr, static_cast<std::size_t>(FSize), PROT_READ, MAP_PRIVATE, fd, 0);
        if (p != MAP_FAILED) {
            FSlot = Register(p, FSize, &FFaulted);
            if (FSlot < 0) {
                ::munmap(p, static_cast<std::size_t>(FSize));
                p = MAP_FAILED;
            }
        }
        if (p != MAP_FAILED) {
            FMemory = static_cast<const std::uint8_t*>(p);
            FMapped = true;
            ::madvise(p, static_cast<std::size_t>(FSize), MADV_SEQUENTIAL);
        }
    }
    ::close(fd);
    if (FSize > 0 && !FMapped) {
        // No mapping to be had: the bytes are read into memory.
        auto* copy = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(FSize)));
        if (!copy)
            throw EOutOfMemory();
        try {
            TFileStream file(fileName);
            if (file.Size() < FSize)
                FSize = file.Size();
            file.ReadBuffer(copy, FSize);
        } catch (...) {
            std::free(copy);
            throw;
        }
        FMemory = copy;
    }
    if (FMemory)
        ShowBytes({FMemory, FSize, &FPosition, &FFaulted});
}

TMappedFileStream::~TMappedFileStream()
{
    if (FMapped) {
        ::munmap(const_cast<std::uint8_t*>(FMemory), static_cast<std::size_t>(FSize));
        Unregister(FSlot);
    } else {
        std::free(const_cast<std::uint8_t*>(FMemory));
    }
}

bool TMappedFileStream::CopyOut(void* buffer, std::int64_t n, TCopyFunction copy)
{
    auto* out = static_cast<std::uint8_t*>(buffer);
    for (std::int64_t done = 0; done < n;) {
        // In parts, so that what is given back keeps pace with what the reader fills.
        const std::int64_t part = std::min(n - done, CopyPart);
        copy(out + done, FMemory + FPosition, static_cast<std::size_t>(part));
        // The handler runs inside the copy, on this thread.
        std::atomic_signal_fence(std::memory_order_seq_cst);
        if (Faulted())
            return false;
        FPosition += part;
        done += part;
        if (FMapped && FPosition - FGivenBack >= 2 * GiveBackStep)
            GiveBackBehind();
    }
    return true;
}

std::int32_t TMappedFileStream::Read(void* buffer, std::int32_t count)
{
    if (count <= 0 || FPosition < 0 || FPosition >= FSize || Faulted())
        return 0;
    const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(count, FSize - FPosition));
    if (n <= 16) {
        // Chunk headers and numbers: millions of them, too short for a call to memcpy.
        auto* out = static_cast<std::uint8_t*>(buffer);
        const std::uint8_t* in = FMemory + FPosition;
        for (std::int32_t i = 0; i < n; ++i)
            out[i] = in[i];
        std::atomic_signal_fence(std::memory_order_seq_cst);
        if (Faulted())
            return 0;
        FPosition += n;
        return n;
    }
    return CopyOut(buffer, n, &CopyBytes) ? n : 0;
}

void TMappedFileStream::ReadBufferWith(void* buffer, std::int64_t count, std::int32_t unit,
                                       TCopyFunction copy)
{
    if (count < 0 || FPosition < 0 || count > FSize - FPosition || Faulted())
        throw EReadError();
    const std::int64_t part = std::max<std::int64_t>(1, CopyPart / unit) * unit;
    auto* out = static_cast<std::uint8_t*>(buffer);
    for (std::int64_t done = 0; done < count;) {
        const std::int64_t n = std::min(part, count - done);
        if (!CopyOut(out + done, n, copy))
            throw EReadError();
        done += n;
    }
}

void TMappedFileStream::GiveBackBehind()
{
    const std::int64_t end = (FPosition - GiveBackStep) & ~static_cast<std::int64_t>(GPageSize - 1);
    if (end <= FGivenBack)
        return;
    // The mapping is private and never written: the pages come back from the file if a
    // seek goes back to them.
    ::madvise(const_cast<std::uint8_t*>(FMemory) + FGivenBack,
              static_cast<std::size_t>(end - FGivenBack), MADV_DONTNEED);
    FGivenBack = end;
}

std::int32_t TMappedFileStream::Write(const void*, std::int32_t)
{
    return 0;
}

std::int64_t TMappedFileStream::Seek(std::int64_t offset, TSeekOrigin origin)
{
    switch (origin) {
    case soBeginning: FPosition = offset; break;
    case soCurrent: FPosition += offset; break;
    case soEnd: FPosition = FSize + offset; break;
    }
    // Behind a seek backwards, give back from there on.
    if (FPosition < FGivenBack && FPosition >= 0)
        FGivenBack = FPosition & ~static_cast<std::int64_t>(GPageSize - 1);
    return FPosition;
}
