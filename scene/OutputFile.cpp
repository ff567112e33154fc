#include "OutputFile.h"

#include "Export.h"
#include "ParallelRanges.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/vfs.h>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr std::size_t BufferSize = 64 << 10;
constexpr std::uint64_t ReserveFrom = 1 << 20;
constexpr std::uint64_t PrepareFrom = std::uint64_t(32) << 20;
constexpr std::uint64_t PrepareStep = 2 << 20;  // a huge page
constexpr std::size_t MaxPreparers = 8;
constexpr std::uint64_t FillStep = 2 << 20;  // a huge page

// Disks of this machine, where reading the reserved blocks gives zeros without a transfer
// (on a network file system it would fetch them).
bool LocalDisk(int fd)
{
    struct statfs fs {};
    if (::fstatfs(fd, &fs) != 0)
        return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case EXT4_SUPER_MAGIC:
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC: return true;
    default: return false;
    }
}

// Whether this process has file pages mapped as huge pages.
bool HugeFilePagesMapped()
{
    std::FILE* f = std::fopen("/proc/self/smaps_rollup", "re");
    if (!f)
        return false;
    char line[256];
    long long kb = 0;
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "FilePmdMapped: %lld kB", &kb) == 1)
            break;
    std::fclose(f);
    return kb > 0;
}

// Brings the step of the mapped file at at into memory and takes it out of the mapping
// again, so that the pages count as the file's and not as this process's. With check,
// tells whether they came in as huge pages.
bool BringIn(char* map, std::uint64_t at, std::uint64_t end, bool check)
{
    const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
    const std::size_t n = (std::size_t(std::min(PrepareStep, end - at)) + page - 1) & ~(page - 1);
    const bool in = ::madvise(map + at, n, MADV_POPULATE_READ) == 0;
    const bool huge = check && in && HugeFilePagesMapped();
    ::madvise(map + at, n, MADV_DONTNEED);
    return huge;
}

// Writes count bytes at the offset at of fd: 0, or the error that stopped it.
int WriteAt(int fd, const char* data, std::size_t count, std::uint64_t at)
{
    for (std::size_t done = 0; done < count;) {
        const ssize_t n = ::pwrite(fd, data + done, count - done, off_t(at + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : EIO;
        done += std::size_t(n);
    }
    return 0;
}

}  // namespace

TOutputFile::TOutputFile(std::string target, const TReplaceRules& rules) : FFile(std::move(target))
{
    if (const TRefusal refusal = RefusalToReplace(Target(), rules)) {
        if (refusal.Kind == rkWriteProtected)
            throw EOutputWriteProtected(Target(), refusal.Reason);
        throw EExportError(Target(), refusal.Reason);
    }
    if (const int error = FFile.Create())
        Fail("cannot create a file beside it", error);
    FFd = FFile.Fd();
    FBuffer.reset(new char[BufferSize]);
}

TOutputFile::~TOutputFile()
{
    StopPreparing();
}

void TOutputFile::Fail(const std::string& what, int error)
{
    throw EExportError(Target(), what + " (" + std::strerror(error) + ")");
}

void TOutputFile::Reserve(std::uint64_t bytes)
{
    // Blocks allocated now are not delayed: replacing a file then flushes nothing at the
    // rename. Where the file system cannot, the blocks come as the data is written.
    if (bytes < ReserveFrom || FSized || FOutAt || FUsed)
        return;
    if (bytes < PrepareFrom || !LocalDisk(FFd)) {
        (void)::fallocate(FFd, FALLOC_FL_KEEP_SIZE, 0, off_t(bytes));
        return;
    }
    if (::fallocate(FFd, 0, 0, off_t(bytes)) != 0)
        return;
    FSized = bytes;
    FPrepareDue = true;
}

void TOutputFile::StartPreparing()
{
    // One thread writes the file, and the kernel takes each fresh page for it on that
    // thread; where fresh memory is slow to come by (in a virtual machine), that is most of
    // the export. Reading the reserved blocks through a mapping on other cores puts zeroed
    // pages in place, and the writes only copy into them. Only worth it where the kernel
    // keeps the file in huge pages: with small ones the writes get slower than they gain.
    void* map = ::mmap(nullptr, std::size_t(FSized), PROT_READ, MAP_SHARED, FFd, 0);
    if (map == MAP_FAILED)
        return;
    FPrepareMap = static_cast<char*>(map);
    ::madvise(map, std::size_t(FSized), MADV_HUGEPAGE);
    const bool huge = BringIn(FPrepareMap, 0, FSized, true);
    FPrepareAt = PrepareStep;
    const std::size_t count = huge ? std::min(MaxPreparers, std::size_t(UsableCores()) - 1) : 0;
    for (std::size_t i = 0; i < count; ++i) {
        try {
            FPreparers.emplace_back([this] {
                for (;;) {
                    const std::uint64_t at = FPrepareAt.fetch_add(PrepareStep);
                    if (at >= FSized)
                        return;
                    BringIn(FPrepareMap, at, FSized, false);
                }
            });
        } catch (const std::system_error&) {
            break;
        }
    }
    if (FPreparers.empty())
        StopPreparing();
}

void TOutputFile::StopPreparing()
{
    FPrepareAt = FSized;
    FPreparers.clear();  // joins
    if (FPrepareMap)
        ::munmap(FPrepareMap, std::size_t(FSized));
    FPrepareMap = nullptr;
}

void TOutputFile::Write(const void* data, std::size_t count)
{
    const char* p = static_cast<const char*>(data);
    if (count >= BufferSize) {
        // Large blocks go straight from the caller's memory.
        Flush();
        FWritten += count;
        WriteOut(p, count);
        return;
    }
    FWritten += count;
    while (count > 0) {
        if (FUsed == BufferSize)
            Flush();
        const std::size_t n = std::min(count, BufferSize - FUsed);
        std::memcpy(FBuffer.get() + FUsed, p, n);
        FUsed += n;
        p += n;
        count -= n;
    }
}

namespace {

// Copies [from, from + count) of in to [to, ...) of out; the bytes copied, and errno when it
// stopped short (0 at the end of in).
std::uint64_t CopyRange(int in, std::uint64_t from, int out, std::uint64_t to, std::uint64_t count,
                        int& error)
{
    std::uint64_t done = 0;
    error = 0;
    while (done < count) {
        loff_t f = loff_t(from + done), t = loff_t(to + done);
        const ssize_t n = ::copy_file_range(in, &f, out, &t, std::size_t(count - done), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = n < 0 ? errno : 0;
            break;
        }
        done += std::uint64_t(n);
    }
    return done;
}

}  // namespace

std::uint64_t TOutputFile::CopyFrom(int fd, std::uint64_t offset, std::uint64_t count)
{
    Flush();
    int error = 0;
    const std::uint64_t done = CopyRange(fd, offset, FFd, FOutAt, count, error);
    FOutAt += done;
    FWritten += done;
    if (done < count && error != EXDEV && error != ENOSYS && error != EINVAL && error != EOPNOTSUPP)
        Fail("cannot write", error ? error : EIO);
    return done;  // short only where the kernel cannot copy: the caller writes the rest
}

void TOutputFile::Zeros(std::size_t count)
{
    static const char zeros[16] = {};
    while (count > 0) {
        const std::size_t n = std::min(count, sizeof zeros);
        Write(zeros, n);
        count -= n;
    }
}

void TOutputFile::WriteFilled(std::uint64_t size, const TFill& fill)
{
    if (FillInPlace(size, fill))
        return;
    FWritten += size;
    for (std::uint64_t done = 0; done < size;) {
        if (FUsed == BufferSize)
            Flush();
        const std::size_t n = std::size_t(std::min<std::uint64_t>(size - done, BufferSize - FUsed));
        fill(FBuffer.get() + FUsed, done, n);
        FUsed += n;
        done += n;
    }
}

bool TOutputFile::FillInPlace(std::uint64_t size, const TFill& fill)
{
    // The writes of one thread take each fresh page of the file one after the other; filled
    // through a shared mapping, the pages come on every core, and the bytes are put in place
    // once instead of copied from a buffer. Each step is faulted in writable first, so that a
    // fault comes back as an error rather than a signal, and taken out of the mapping once
    // filled, so that its pages count as the file's and not as this process's. The calling
    // thread writes its steps through a buffer instead: the writes of whole pages need no
    // zeroed page first, and they go beside the faults on the other cores.
    if (FSized == 0 || FPrepareMap || size < FillStep || FOutAt + FUsed + size > FSized)
        return false;
    const bool due = std::exchange(FPrepareDue, false);
    Flush();
    const std::uint64_t page = std::uint64_t(::sysconf(_SC_PAGESIZE));
    const std::uint64_t start = FOutAt, begin = start & ~(page - 1), end = start + size;
    void* map = ::mmap(nullptr, std::size_t(end - begin), PROT_READ | PROT_WRITE, MAP_SHARED, FFd,
                       off_t(begin));
    if (map == MAP_FAILED) {
        FPrepareDue = due;
        return false;
    }
    char* const base = static_cast<char*>(map);
    ::madvise(map, std::size_t(end - begin), MADV_HUGEPAGE);
    std::atomic<std::uint64_t> next{start / FillStep};
    std::atomic<int> error{0};
    const auto failed = [&error](int e) {
        int expected = 0;
        error.compare_exchange_strong(expected, e);
        return false;
    };
    // Step k's bytes [a, b) of the file; false when there is none left, or after an error.
    const auto range = [&](std::uint64_t k, std::uint64_t& a, std::uint64_t& b) {
        a = std::max(start, k * FillStep);
        b = std::min(end, (k + 1) * FillStep);
        return a < end && !error.load(std::memory_order_relaxed);
    };
    const auto mapped = [&](std::uint64_t k) {
        std::uint64_t a, b;
        if (!range(k, a, b))
            return false;
        const std::uint64_t from = (a - begin) & ~(page - 1),
                            to = (b - begin + page - 1) & ~(page - 1);
        if (::madvise(base + from, std::size_t(to - from), MADV_POPULATE_WRITE) != 0)
            return failed(errno);
        fill(base + (a - begin), a - start, std::size_t(b - a));
        ::madvise(base + from, std::size_t(to - from), MADV_DONTNEED);
        return true;
    };
    if (!mapped(next++)) {
        ::munmap(map, std::size_t(end - begin));
        // A kernel without writable population takes the writes.
        if (error == EINVAL) {
            FPrepareDue = due;
            return false;
        }
        Fail("cannot write", error);
    }
    {
        // The step after the first is this thread's, whatever the others take.
        std::uint64_t k = next++;
        const std::size_t steps = std::size_t((end - 1) / FillStep - start / FillStep);
        std::vector<std::jthread> threads;
        for (std::size_t i = 1; i < std::min<std::size_t>(UsableCores(), steps); ++i) {
            try {
                threads.emplace_back([&] {
                    while (mapped(next++)) {
                    }
                });
            } catch (const std::system_error&) {
                break;
            }
        }
        const std::unique_ptr<char[]> buffer(new char[FillStep]);
        for (std::uint64_t a, b; range(k, a, b); k = next++) {
            fill(buffer.get(), a - start, std::size_t(b - a));
            if (const int e = WriteAt(FFd, buffer.get(), std::size_t(b - a), a))
                failed(e);
        }
    }
    ::munmap(map, std::size_t(end - begin));
    if (const int e = error.load())
        Fail("cannot write", e);
    FOutAt = end;
    FWritten += size;
    return true;
}

void TOutputFile::WriteOut(const char* data, std::size_t count)
{
    if (FPrepareDue) {
        FPrepareDue = false;
        StartPreparing();
    }
    const std::uint64_t at = FOutAt;
    FOutAt += count;
    if (const int error = WriteAt(FFd, data, count, at))
        Fail("cannot write", error);
}

void TOutputFile::Flush()
{
    WriteOut(FBuffer.get(), FUsed);
    FUsed = 0;
}

void TOutputFile::Close()
{
    Flush();
    StopPreparing();
    if (FSized != 0 && FSized != FOutAt && ::ftruncate(FFd, off_t(FOutAt)) != 0)
        Fail("cannot write", errno);
    FFd = -1;
    if (const int error = FFile.Close())
        Fail("cannot write", error);
    FBuffer.reset();
}

void TOutputFile::Publish()
{
    if (const int error = FFile.Publish())
        Fail("cannot replace it", error);
}
