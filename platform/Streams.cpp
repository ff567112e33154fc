/*
 * Builds exact-count transfers on the Read, Write and Seek that each stream supplies, then
 * implements those for growable memory, a descriptor and a regular file. The exact calls cut a
 * 64-bit count into parts that fit the 32-bit primitives and turn a short part into an exception.
 * Memory and file streams keep a position of their own that Seek moves unchecked, so a position
 * outside the contents shows only at the next Read or Write. The handle stream uses the
 * descriptor's own offset instead.
 */
#include "Streams.h"

#include "Errors.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// The largest multiple of 64 KiB that fits a 32-bit count, 2147418112: a read of 3 GiB goes as one
// part of that size and one of 1073807360.
constexpr std::int32_t MaxChunk = std::numeric_limits<std::int32_t>::max() & ~0xFFFF;
}

// Measures by seeking to the end and back, so the position is the same afterwards.
std::int64_t TStream::Size()
{
    const std::int64_t pos = Seek(0, soCurrent);
    const std::int64_t size = Seek(0, soEnd);
    Seek(pos, soBeginning);
    return size;
}

void TStream::SetSize(std::int64_t)
{
    throw EWriteError();
}

void TStream::ReadBufferSlow(void* buffer, std::int64_t count)
{
    auto* p = static_cast<std::uint8_t*>(buffer);
    while (count > 0) {
        const auto part = static_cast<std::int32_t>(std::min<std::int64_t>(count, MaxChunk));
        const std::int32_t got = Read(p, part);
        // Read already goes on until the end or an error, so a short part is final and is not
        // retried.
        if (got != part)
            throw EReadError();
        p += got;
        count -= got;
    }
    // A negative count skips the loop and is refused here; 0 moves nothing and succeeds.
    if (count < 0)
        throw EReadError();
}

void TStream::WriteBuffer(const void* buffer, std::int64_t count)
{
    const auto* p = static_cast<const std::uint8_t*>(buffer);
    while (count > 0) {
        const auto part = static_cast<std::int32_t>(std::min<std::int64_t>(count, MaxChunk));
        const std::int32_t put = Write(p, part);
        if (put != part)
            throw EWriteError();
        p += put;
        count -= put;
    }
    if (count < 0)
        throw EWriteError();
}

// Goes through a block of 1 MiB: 2.5 MiB takes two full blocks and a half one. When the source
// ends early, the blocks before that are already written here.
std::int64_t TStream::CopyFrom(TStream& source, std::int64_t count)
{
    constexpr std::int32_t Block = 1 << 20;
    std::unique_ptr<std::uint8_t[]> buf(new std::uint8_t[Block]);
    std::int64_t left = count;
    while (left > 0) {
        const auto part = static_cast<std::int32_t>(std::min<std::int64_t>(left, Block));
        source.ReadBuffer(buf.get(), part);
        WriteBuffer(buf.get(), part);
        left -= part;
    }
    return count;
}

// The part is 64 KiB rounded down to whole units: a unit of 12 gives 5461 * 12 = 65532 bytes. A
// unit above 64 KiB gives one unit per part. unit must not be 0.
void TStream::ReadBufferWith(void* buffer, std::int64_t count, std::int32_t unit,
                             TCopyFunction copy)
{
    // Parts small enough to be converted while they are still in the processor's cache.
    const std::int64_t part = std::max<std::int64_t>(1, (64 * 1024) / unit) * unit;
    auto* p = static_cast<std::uint8_t*>(buffer);
    for (std::int64_t done = 0; done < count;) {
        const std::int64_t n = std::min(part, count - done);
        ReadBuffer(p + done, n);
        copy(p + done, p + done, static_cast<std::size_t>(n));
        done += n;
    }
}

float TStream::ReadSingle()
{
    const std::uint32_t bits = ReadUInt32();
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// ---- TMemoryStream ----

TMemoryStream::~TMemoryStream()
{
    std::free(FMemory);
}

void TMemoryStream::SetCapacity(std::int64_t capacity)
{
    if (capacity == FCapacity)
        return;
    // Handled apart because realloc with size 0 may return null, which would look like a lack of
    // memory below.
    if (capacity == 0) {
        std::free(FMemory);
        FMemory = nullptr;
        FCapacity = 0;
        return;
    }
    // The result stays in p until it is checked, so on failure FMemory still owns the old block.
    // Growing may move the bytes, which ends pointers taken from Memory().
    auto* p = static_cast<std::uint8_t*>(std::realloc(FMemory, static_cast<std::size_t>(capacity)));
    if (!p)
        throw EOutOfMemory();
    FMemory = p;
    FCapacity = capacity;
}

void TMemoryStream::SetSize(std::int64_t newSize)
{
    if (newSize < 0)
        throw ERangeError();
    // Grows by at least half: from 1000, a size of 1001 takes 1500. Shrinking keeps the memory.
    if (newSize > FCapacity)
        SetCapacity(std::max(newSize, FCapacity + FCapacity / 2));
    FSize = newSize;
    if (FPosition > FSize)
        FPosition = FSize;
}

void TMemoryStream::Clear()
{
    SetCapacity(0);
    FSize = 0;
    FPosition = 0;
}

std::int32_t TMemoryStream::Read(void* buffer, std::int32_t count)
{
    if (count <= 0 || FPosition < 0 || FPosition >= FSize)
        return 0;
    const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(count, FSize - FPosition));
    std::memcpy(buffer, FMemory + FPosition, static_cast<std::size_t>(n));
    FPosition += n;
    return n;
}

std::int32_t TMemoryStream::Write(const void* buffer, std::int32_t count)
{
    if (count <= 0 || FPosition < 0)
        return 0;
    const std::int64_t end = FPosition + count;
    // At least doubles, starting at 256: with 256 taken, 10 bytes written at 250 end at 260 and
    // take 512.
    if (end > FCapacity)
        SetCapacity(std::max<std::int64_t>(end, std::max<std::int64_t>(FCapacity * 2, 256)));
    // After a seek past the end, the gap is zeroed so that old heap bytes do not become contents:
    // size 10 and position 20 clear bytes 10 to 19.
    if (FPosition > FSize)
        std::memset(FMemory + FSize, 0, static_cast<std::size_t>(FPosition - FSize));
    std::memcpy(FMemory + FPosition, buffer, static_cast<std::size_t>(count));
    FPosition = end;
    if (end > FSize)
        FSize = end;
    return count;
}

void TMemoryStream::ReadBufferWith(void* buffer, std::int64_t count, std::int32_t,
                                   TCopyFunction copy)
{
    // The whole count is checked first, so a failure copies nothing and leaves the position.
    // Subtracting avoids an overflow that adding count to the position could meet.
    if (count < 0 || FPosition < 0 || count > FSize - FPosition)
        throw EReadError();
    copy(buffer, FMemory + FPosition, static_cast<std::size_t>(count));
    FPosition += count;
}

std::int64_t TMemoryStream::Seek(std::int64_t offset, TSeekOrigin origin)
{
    switch (origin) {
    case soBeginning: FPosition = offset; break;
    case soCurrent: FPosition += offset; break;
    case soEnd: FPosition = FSize + offset; break;
    }
    return FPosition;
}

void TMemoryStream::LoadFromFile(const std::string& fileName)
{
    // Opened and measured before Clear, so a file that cannot be opened leaves the old contents in
    // place. FSize is set only after the read, so a failed read leaves the stream empty.
    TFileStream file(fileName);
    const std::int64_t size = file.Size();
    Clear();
    SetCapacity(size);
    file.ReadBuffer(FMemory, size);
    FSize = size;
    FPosition = 0;
}

// ---- THandleStream ----

namespace {

// Repeats a read(2) or write(2) until count bytes moved, the end, or an error.
template <typename Byte, typename Op> std::int32_t MoveAll(Byte* buffer, std::int32_t count, Op op)
{
    std::int32_t total = 0;
    while (total < count) {
        const ssize_t n = op(buffer + total, static_cast<std::size_t>(count - total));
        // An interrupted call is repeated; any other error ends the loop, and the caller sees it
        // only as a short count.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        total += static_cast<std::int32_t>(n);
    }
    return total;
}

}  // namespace

std::int32_t THandleStream::Read(void* buffer, std::int32_t count)
{
    return MoveAll(static_cast<std::uint8_t*>(buffer), count,
                   [this](std::uint8_t* p, std::size_t n) { return ::read(FHandle, p, n); });
}

std::int32_t THandleStream::Write(const void* buffer, std::int32_t count)
{
    return MoveAll(static_cast<const std::uint8_t*>(buffer), count,
                   [this](const std::uint8_t* p, std::size_t n) { return ::write(FHandle, p, n); });
}

std::int64_t THandleStream::Seek(std::int64_t offset, TSeekOrigin origin)
{
    const int whence = origin == soBeginning ? SEEK_SET : origin == soCurrent ? SEEK_CUR : SEEK_END;
    const off_t r = ::lseek(FHandle, static_cast<off_t>(offset), whence);
    return r < 0 ? -1 : static_cast<std::int64_t>(r);
}

void THandleStream::SetSize(std::int64_t newSize)
{
    if (newSize < 0 || ::ftruncate(FHandle, static_cast<off_t>(newSize)) != 0)
        throw EWriteError();
    // ftruncate leaves the descriptor's offset alone; without this, the next write after a cut
    // would leave a gap of zeros.
    if (Position() > newSize)
        Seek(newSize, soBeginning);
}

// ---- TFileStream ----

TFileStream::TFileStream(const std::string& fileName) : FFileName(fileName)
{
    // O_NONBLOCK so that a named pipe put in the file's place cannot hang the open; only
    // regular files are read.
    FHandle = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st {};
    if (FHandle < 0 || ::fstat(FHandle, &st) != 0 || !S_ISREG(st.st_mode)) {
        // The destructor does not run when the constructor throws, so the descriptor is closed
        // here.
        if (FHandle >= 0)
            ::close(FHandle);
        FHandle = -1;
        throw EFOpenError(fileName);
    }
    // Taken once: Size and soEnd go by this value, while reads end where pread finds the end.
    FFileSize = static_cast<std::int64_t>(st.st_size);
    FBuffer.reset(new std::uint8_t[BufferSize]);
}

TFileStream::~TFileStream()
{
    if (FHandle >= 0)
        ::close(FHandle);
}

std::int32_t TFileStream::Read(void* buffer, std::int32_t count)
{
    if (count <= 0 || FPosition < 0)
        return 0;
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::int32_t done = 0;
    while (done < count) {
        // Negative after a seek to before the buffer; FBufLen is 0 until the first fill, so the
        // first read misses.
        const std::int64_t inBuf = FPosition - FBufStart;
        if (inBuf >= 0 && inBuf < FBufLen) {
            const auto n =
                static_cast<std::int32_t>(std::min<std::int64_t>(FBufLen - inBuf, count - done));
            std::memcpy(out + done, FBuffer.get() + inBuf, static_cast<std::size_t>(n));
            done += n;
            FPosition += n;
            continue;
        }
        const std::int32_t want = count - done;
        // The buffer and its range stay as they are, so a seek back into them still needs no read.
        if (want >= BufferSize) {
            // Large reads go straight to the caller's memory.
            const ssize_t n =
                ::pread(FHandle, out + done, static_cast<std::size_t>(want), FPosition);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += static_cast<std::int32_t>(n);
            FPosition += n;
            continue;
        }
        const ssize_t n = ::pread(FHandle, FBuffer.get(), BufferSize, FPosition);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        // Only the buffer's range changes here; the next turn of the loop copies from it and moves
        // the position.
        FBufStart = FPosition;
        FBufLen = static_cast<std::int32_t>(n);
    }
    return done;
}

std::int32_t TFileStream::Write(const void*, std::int32_t)
{
    // WriteBuffer turns this 0 into EWriteError.
    return 0;
}

std::int64_t TFileStream::Seek(std::int64_t offset, TSeekOrigin origin)
{
    switch (origin) {
    case soBeginning: FPosition = offset; break;
    case soCurrent: FPosition += offset; break;
    case soEnd: FPosition = FFileSize + offset; break;
    }
    return FPosition;
}
