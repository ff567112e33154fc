#include "OutputFile.h"

#include "Export.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <unistd.h>

namespace {

constexpr std::size_t BufferSize = 64 << 10;
constexpr std::uint64_t ReserveFrom = 1 << 20;

std::string TempNameBeside(const std::string& target, std::uint64_t salt)
{
    const std::filesystem::path p(target);
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".%012llx.tmp",
                  static_cast<unsigned long long>(salt & 0xFFFFFFFFFFFFull));
    std::string name(1, '.');  // hidden, and never taken for an output
    name += p.filename().string();
    name += suffix;
    return (p.parent_path() / name).string();
}

}  // namespace

TOutputFile::TOutputFile(std::string target) : FTarget(std::move(target))
{
    static std::atomic<std::uint64_t> counter{std::random_device{}()};
    for (int attempt = 0; attempt < 100; ++attempt) {
        FTemp = TempNameBeside(
            FTarget, counter.fetch_add(0x9E3779B97F4A7C15ull) ^ std::uint64_t(::getpid()));
        // Created with 0666 so that the umask gives the target the usual permissions.
        FFd = ::open(FTemp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (FFd >= 0 || errno != EEXIST)
            break;
    }
    if (FFd < 0)
        Fail("cannot create a file beside it", errno);
    FBuffer.reset(new char[BufferSize]);
}

TOutputFile::~TOutputFile()
{
    if (FFd >= 0)
        ::close(FFd);
    if (!FPublished && !FTemp.empty())
        ::unlink(FTemp.c_str());
}

void TOutputFile::Fail(const std::string& what, int error)
{
    throw EExportError(FTarget, what + " (" + std::strerror(error) + ")");
}

void TOutputFile::Reserve(std::uint64_t bytes)
{
    // Blocks allocated now are not delayed: replacing a file then flushes nothing at the
    // rename. Where the file system cannot, the blocks come as the data is written.
    if (bytes >= ReserveFrom)
        (void)::fallocate(FFd, FALLOC_FL_KEEP_SIZE, 0, off_t(bytes));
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

void TOutputFile::Zeros(std::size_t count)
{
    static const char zeros[16] = {};
    while (count > 0) {
        const std::size_t n = std::min(count, sizeof zeros);
        Write(zeros, n);
        count -= n;
    }
}

void TOutputFile::WriteOut(const char* data, std::size_t count)
{
    const std::uint64_t at = FOutAt;
    FOutAt += count;
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::pwrite(FFd, data + done, count - done, off_t(at + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            Fail("cannot write", n < 0 ? errno : EIO);
        done += std::size_t(n);
    }
}

void TOutputFile::Flush()
{
    WriteOut(FBuffer.get(), FUsed);
    FUsed = 0;
}

void TOutputFile::Close()
{
    Flush();
    const int fd = FFd;
    FFd = -1;
    if (::close(fd) != 0)
        Fail("cannot write", errno);
    FBuffer.reset();
}

void TOutputFile::Publish()
{
    if (::rename(FTemp.c_str(), FTarget.c_str()) != 0)
        Fail("cannot replace it", errno);
    FPublished = true;
}
