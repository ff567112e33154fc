/*
 * Keeps editable bytes in an unnamed temporary file, with one block of it cached in memory.
 * Single-byte edits change the cached block, which FlushCache later writes back; range edits flush
 * first and then work on the file directly. FFileSize counts inserts and deletes at once, so until
 * a flush it can differ from the file's real length. FCacheStart is the file position of the
 * block, or -1 when none is loaded. Whoever changes the file behind the cache must reset it to -1.
 */
#include "OrnByteStore.h"

#include "Errors.h"
#include "OrnTempFile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::int64_t CopyBlock = 4 << 20;

// Reads up to count bytes at position; returns how many arrived (short at the end of the file).
std::int64_t ReadAt(int fd, void* data, std::int64_t count, std::int64_t position)
{
    // pread leaves the descriptor's own position alone, so these reads do not disturb a stream
    // using the same handle. A partial or interrupted read just goes round again.
    auto* p = static_cast<std::uint8_t*>(data);
    std::int64_t done = 0;
    while (done < count) {
        const ssize_t n = ::pread(fd, p + done, static_cast<std::size_t>(count - done),
                                  static_cast<off_t>(position + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    return done;
}

void WriteAllAt(int fd, const void* data, std::int64_t count, std::int64_t position)
{
    const auto* p = static_cast<const std::uint8_t*>(data);
    std::int64_t done = 0;
    while (done < count) {
        const ssize_t n = ::pwrite(fd, p + done, static_cast<std::size_t>(count - done),
                                   static_cast<off_t>(position + done));
        if (n < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes counts as failure too; otherwise the loop would never end.
        if (n <= 0)
            throw EWriteError();
        done += n;
    }
}

// Copies count bytes between two files through memory, in large blocks: the kernel's own
// copy writes the target in single pages, which a search mapping the file then pays for
// page by page.
void CopyBetween(int from, std::int64_t fromPos, int to, std::int64_t toPos, std::int64_t count)
{
    if (count <= 0)
        return;
    // One block serves the whole copy: 10 MiB goes as 4, 4 and 2 MiB, while a small copy allocates
    // only its own size.
    const std::int64_t size = std::min(count, CopyBlock);
    std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[static_cast<std::size_t>(size)]);
    while (count > 0) {
        const std::int64_t part = std::min(count, size);
        if (ReadAt(from, block.get(), part, fromPos) != part)
            throw EReadError();
        WriteAllAt(to, block.get(), part, toPos);
        fromPos += part;
        toPos += part;
        count -= part;
    }
}

// A scratch file without a name, gone when it is closed whatever happens.
class TScratchFile {
public:
    TScratchFile() : FHandle(CreateUnnamedTempFile()) {}
    ~TScratchFile() { ::close(FHandle); }
    // A copy would close the same descriptor twice.
    TScratchFile(const TScratchFile&) = delete;
    TScratchFile& operator=(const TScratchFile&) = delete;
    int Handle() const { return FHandle; }

private:
    int FHandle;
};

}  // namespace

TOrnByteStore::TOrnByteStore() : FCache(CacheBlockSize, 0) {}

TOrnByteStore::~TOrnByteStore()
{
    // Edits still in the cache are dropped, not flushed, as the temporary file goes too.
    ReleaseBuffer();
}

void TOrnByteStore::ReleaseBuffer()
{
    FBuffer.reset();
    if (FTempHandle >= 0) {
        ::close(FTempHandle);
        FTempHandle = -1;
    }
}

void TOrnByteStore::RequireBuffer()
{
    if (FBuffer)
        return;
    const int fd = CreateUnnamedTempFile();
    // Stored before the stream is made, so that ReleaseBuffer can close the descriptor if that
    // fails.
    FTempHandle = fd;
    try {
        FBuffer = std::make_unique<THandleStream>(fd);
    } catch (...) {
        ReleaseBuffer();
        throw;
    }
}

void TOrnByteStore::NewBuffer()
{
    // Sizes and cache are reset before OnUpdateRowCount runs, so the handler sees an empty store.
    // If the handler throws, the new buffer is released again.
    ReleaseBuffer();
    FFileSize = 0;
    // The data is gone, so whatever the cache held (dirty or not) is too.
    FCacheStart = -1;
    FCacheDirty = false;
    ResizeCacheBlock(CacheBlockSize);
    RequireBuffer();
    try {
        if (OnUpdateRowCount)
            OnUpdateRowCount();
    } catch (...) {
        ReleaseBuffer();
        throw;
    }
}

void TOrnByteStore::CopyFromStream(TStream& source, std::int64_t count)
{
    // FFileSize is 32 bits wide, so a longer source cannot be represented.
    if (count > INT32_MAX)
        throw ERangeError();
    RequireBuffer();
    try {
        FBuffer->SetPosition(0);
        if (count > 0) {
            if (auto* file = dynamic_cast<TFileStream*>(&source)) {
                const std::int64_t from = file->Position();
                // Compared by subtraction, which cannot overflow, and done before anything is
                // written.
                if (from < 0 || count > file->Size() - from)
                    throw EReadError();
                CopyBetween(file->Handle(), from, FTempHandle, 0, count);
                // CopyBetween reads by position, so the source is moved on here as an ordinary
                // read would have done.
                file->Seek(count, soCurrent);
            } else {
                FBuffer->CopyFrom(source, count);
            }
        }
        // Cuts off anything beyond the new data; a negative count leaves an empty file.
        FBuffer->SetSize(std::max<std::int64_t>(count, 0));
    } catch (...) {
        // Keep an empty buffer file that can be drawn and typed into.
        if (::ftruncate(FTempHandle, 0) != 0) {
            // Nothing more to do: the size stays 0 and the next load makes a new file.
        }
        FFileSize = 0;
        FCacheStart = -1;
        FCacheDirty = false;
        ResizeCacheBlock(CacheBlockSize);
        throw;
    }
}

void TOrnByteStore::TakeBufferLength()
{
    FFileSize = static_cast<std::int32_t>(BufferLength());
    FCacheStart = -1;
    FCacheDirty = false;
    ResizeCacheBlock(CacheBlockSize);
}

void TOrnByteStore::LoadFromStream(TStream& source, std::int64_t count)
{
    // OnUpdateRowCount runs twice in a load: in NewBuffer with size 0, and at the end with the
    // final size.
    NewBuffer();
    CopyFromStream(source, count);
    TakeBufferLength();
    if (OnUpdateRowCount)
        OnUpdateRowCount();
}

void TOrnByteStore::LoadCache(std::int32_t index)
{
    // A hit needs 16 bytes from index on inside the block, not just the one byte. The sum is taken
    // in 64 bits so that it cannot overflow near the top of the range.
    if (FCacheStart != -1 && FCacheStart <= index &&
        std::int64_t(index) + 16 <= std::int64_t(FCacheStart) + FCacheSize)
        return;
    // Must come before the block is refilled, or pending edits would be overwritten.
    FlushCache();
    // Puts index in the middle of the block, so that steps in either direction stay within it.
    // Near the start of the file the block begins at 0.
    const std::int32_t start = std::max(0, index - CacheBlockSize / 2);
    if (FBuffer)
        ReadAt(FTempHandle, FCache.data(), CacheBlockSize, start);
    FCacheStart = start;
    ++FCacheFills;
}

void TOrnByteStore::FlushCache()
{
    if (!FCacheDirty)
        return;
    // An unchanged block size means the bytes after the block are still in their place, so only
    // the block is written, cut at the file's end.
    if (FCacheSize == CacheBlockSize) {
        const std::int64_t n = std::min<std::int64_t>(CacheBlockSize, BufferLength() - FCacheStart);
        if (n > 0)
            WriteAt(FCacheStart, FCache.data(), n);
    } else {
        RequireBuffer();
        // The block was read as CacheBlockSize bytes and has since grown or shrunk, so the bytes
        // behind it must move by the difference. If the block size were 1000, three inserts into a
        // block at 0 of a 5000-byte file would give FFileSize 5003, tailStart 1000, oldLength 5000
        // and cacheEnd 1003: bytes 1000 to 4999 move up by 3 before the block is written.
        const std::int64_t tailStart = std::int64_t(FCacheStart) + CacheBlockSize;
        const std::int64_t oldLength = std::int64_t(FFileSize) - (FCacheSize - CacheBlockSize);
        const std::int64_t cacheEnd = std::int64_t(FCacheStart) + FCacheSize;
        if (tailStart < oldLength)
            MoveTailThroughScratch(tailStart, oldLength, cacheEnd, FFileSize);
        else
            Reserve(FFileSize);
        const std::int64_t n =
            std::min<std::int64_t>(FCacheSize, std::int64_t(FFileSize) - FCacheStart);
        if (n > 0)
            WriteAt(FCacheStart, FCache.data(), n);
        // After deletes the file is still at its old length; this trims it.
        FBuffer->SetSize(FFileSize);
        ResizeCacheBlock(CacheBlockSize);
        // After deletes the block's last bytes were never read from the file: forget it.
        FCacheStart = -1;
    }
    // Cleared only at the end, so a flush that throws leaves the edits marked as pending.
    FCacheDirty = false;
}

void TOrnByteStore::ForgetCache()
{
    FCacheStart = -1;
}

std::uint8_t TOrnByteStore::ByteAt(std::int32_t index)
{
    LoadCache(index);
    return FCache[static_cast<std::size_t>(index - FCacheStart)];
}

std::string TOrnByteStore::ReadBytes(std::int32_t index, std::int32_t count)
{
    if (FFileSize == 0)
        return {};
    // Cuts the request at the end of the data: with 100 bytes, index 95 and count 16 give 5.
    // Reading through ByteAt includes edits not yet flushed.
    if (std::int64_t(index) + count >= FFileSize)
        count = FFileSize - index;
    if (count <= 0)
        return {};
    std::string result(static_cast<std::size_t>(count), '\0');
    for (std::int32_t i = 0; i < count; ++i)
        result[static_cast<std::size_t>(i)] = static_cast<char>(ByteAt(index + i));
    return result;
}

std::vector<std::uint8_t> TOrnByteStore::ReadRange(std::int32_t s, std::int32_t e)
{
    // The bytes come straight from the file, so pending edits must be there first. Both ends are
    // inclusive: 10 to 12 is 3 bytes, and e below s gives none.
    FlushCache();
    const std::int64_t n = std::int64_t(e) - s + 1;
    if (n <= 0)
        return {};
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(n));
    if (!FBuffer || ReadAt(FTempHandle, bytes.data(), n, s) != n)
        throw EReadError();
    return bytes;
}

void TOrnByteStore::OverwriteCacheByte(std::int32_t index, std::uint8_t value)
{
    LoadCache(index);
    FCache[static_cast<std::size_t>(index - FCacheStart)] = value;
    FCacheDirty = true;
}

void TOrnByteStore::InsertCacheByte(std::int32_t index, std::uint8_t value,
                                    const std::function<void()>& afterStore)
{
    LoadCache(index);
    FCache.insert(FCache.begin() + (index - FCacheStart), value);
    ++FCacheSize;
    FCacheDirty = true;
    // At this point the block already holds the new byte, but FFileSize still has its old value.
    if (afterStore)
        afterStore();
    ++FFileSize;
    if (OnUpdateRowCount)
        OnUpdateRowCount();
}

std::uint8_t TOrnByteStore::DeleteCacheByte(std::int32_t index)
{
    LoadCache(index);
    const auto at = FCache.begin() + (index - FCacheStart);
    const std::uint8_t old = *at;
    FCache.erase(at);
    --FCacheSize;
    FCacheDirty = true;
    --FFileSize;
    if (OnUpdateRowCount)
        OnUpdateRowCount();
    return old;
}

void TOrnByteStore::ShiftTail(std::int32_t from, std::int32_t delta)
{
    if (delta == 0)
        return;
    // Moves the bytes from from to the end by delta. A negative delta overwrites the bytes just
    // before from; a positive one opens a gap with leftover contents that the caller must fill.
    // The file is rearranged directly, so the cache is written out and then dropped.
    FlushCache();
    FCacheStart = -1;
    if (std::int64_t(from) + delta < 0)
        delta = -from;
    RequireBuffer();
    const std::int64_t newLength = std::int64_t(FFileSize) + delta;
    if (FFileSize - from > 0)
        MoveTailThroughScratch(from, FFileSize, std::int64_t(from) + delta, newLength);
    else
        Reserve(newLength);
    FBuffer->SetSize(newLength);
    FFileSize = static_cast<std::int32_t>(BufferLength());
    if (OnUpdateRowCount)
        OnUpdateRowCount();
}

std::vector<std::uint8_t> TOrnByteStore::DeleteRange(std::int32_t s, std::int32_t e)
{
    std::vector<std::uint8_t> saved = ReadRange(s, e);
    // For 10 to 12, the tail from 13 moves by -3 and lands on 10.
    ShiftTail(e + 1, -(e - s + 1));
    FCacheStart = -1;
    return saved;
}

bool TOrnByteStore::InsertBytes(std::int32_t at, const std::uint8_t* data, std::int32_t count)
{
    if (at > FFileSize)
        return false;
    // With count 0 ShiftTail returns before its own flush, and the cache is dropped below, so
    // pending edits are written here.
    FlushCache();
    ShiftTail(at, count);
    if (count > 0)
        WriteAt(at, data, count);
    // OnUpdateRowCount, called inside ShiftTail, may have loaded a block before the new bytes were
    // written.
    FCacheStart = -1;
    return true;
}

TOrnByteStore::TReplaced TOrnByteStore::ReplaceRange(std::int32_t s, std::int32_t e,
                                                     const std::uint8_t* data, std::int32_t count)
{
    if (e >= FFileSize)
        e = FFileSize - 1;
    const std::int32_t n = e - s + 1;
    TReplaced result{ReadRange(s, e), e};
    // Replacing 10 to 13 (4 bytes) with 6 moves the tail from 14 to 16, and the data fills 10 to
    // 15. Equal lengths move nothing; ReadRange has already flushed. The result carries the old
    // bytes and e as cut to the data.
    ShiftTail(e + 1, count - n);
    if (count > 0)
        WriteAt(s, data, count);
    FCacheStart = -1;
    return result;
}

void TOrnByteStore::MoveTailThroughScratch(std::int64_t from, std::int64_t oldLength,
                                           std::int64_t to, std::int64_t newLength)
{
    // Old and new places of the tail can overlap, so it goes through a second file. The buffer's
    // existing bytes are first overwritten by the last copy, after the scratch copy and Reserve
    // have succeeded.
    TScratchFile scratch;
    const std::int64_t count = oldLength - from;
    CopyBetween(FTempHandle, from, scratch.Handle(), 0, count);
    Reserve(newLength);
    CopyBetween(scratch.Handle(), 0, FTempHandle, to, count);
}

// Allocates the buffer file up to newLength before anything in it is overwritten, so that
// a full disk is met while the data is still whole.
void TOrnByteStore::Reserve(std::int64_t newLength)
{
    const std::int64_t length = BufferLength();
    if (newLength <= length)
        return;
    // posix_fallocate returns its error instead of setting errno. On failure the file is cut back
    // to its former length.
    if (::posix_fallocate(FTempHandle, static_cast<off_t>(length),
                          static_cast<off_t>(newLength - length)) != 0) {
        if (::ftruncate(FTempHandle, static_cast<off_t>(length)) != 0) {
            // The file stays longer than the data; the length is set again by the next flush.
        }
        throw EWriteError();
    }
}

void TOrnByteStore::WriteAt(std::int64_t position, const void* data, std::int64_t count)
{
    RequireBuffer();
    WriteAllAt(FTempHandle, data, count, position);
}

std::int64_t TOrnByteStore::BufferLength()
{
    struct stat st {};
    if (FTempHandle < 0 || ::fstat(FTempHandle, &st) != 0)
        return 0;
    return static_cast<std::int64_t>(st.st_size);
}

void TOrnByteStore::ResizeCacheBlock(std::int32_t size)
{
    // Keeps FCacheSize equal to the vector's size; FCacheStart is left to the caller.
    FCache.resize(static_cast<std::size_t>(size));
    FCacheSize = size;
}
