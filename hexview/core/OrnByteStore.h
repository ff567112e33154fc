#pragma once
// The hex view's private copy of the data: a buffer file behind a 32768-byte cache.
// No widget in here; the widget holds one store and keeps the grid, caret and events.
//
// Data byte i (0 <= i < FileSize()) is, while the cache is dirty, the buffer file's byte i
// below CacheStart(), the cache byte i - CacheStart() inside the cache, and the buffer file's
// byte i - (CacheSize() - 32768) beyond it. Without a dirty cache the data is the buffer file.
//
// Failure: every operation that can fail for lack of disk space (FlushCache, ShiftTail and
// the range operations) raises EWriteError (or EOSError when a scratch file cannot be
// created) and leaves the data exactly as it was; its scratch file is always deleted.
#include "Streams.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TOrnByteStore {
public:
    static constexpr std::int32_t CacheBlockSize = 32768;

    // Allocates the cache; no buffer file yet (FileSize 0). Call NewBuffer to make one.
    TOrnByteStore();
    // Releases FBuffer, closes and deletes the buffer file. A dirty cache is thrown away.
    ~TOrnByteStore();
    TOrnByteStore(const TOrnByteStore&) = delete;
    TOrnByteStore& operator=(const TOrnByteStore&) = delete;

    // Called wherever the row count follows a size change (NewBuffer, ShiftTail, the
    // single-byte insert and delete): the widget sets its rows from OrnRowCountOf(FileSize())
    // and raises OnChangeFileSize.
    std::function<void()> OnUpdateRowCount;

    // --- Loading ---
    // Drops the data (and the cache's contents), deletes the old buffer file, creates a new
    // empty one and calls OnUpdateRowCount. On failure no buffer file is left (FileSize 0,
    // TempHandle() -1) and the error passes on; the next operation that needs the file
    // tries again.
    void NewBuffer();
    // Load step 2: copy count bytes from source's position into the buffer file from 0 and
    // set its length to max(count, 0). If the source is short (EReadError) or the disk is
    // full, the buffer file is emptied again and the error passes on. FileSize is untouched.
    void CopyFromStream(TStream& source, std::int64_t count);
    // Load steps 4 and 6: FileSize := the buffer file's length; the cache is discarded
    // (no start, clean, back to 32768 bytes).
    void TakeBufferLength();
    // NewBuffer + CopyFromStream + TakeBufferLength + OnUpdateRowCount: the data side of a
    // whole load, for callers that raise no events in between.
    void LoadFromStream(TStream& source, std::int64_t count);

    // --- The cache ---
    // Makes the cache cover index and the 15 bytes after it: flushes a dirty cache, then
    // reads up to 32768 bytes from max(0, index - 16384). index >= 0.
    void LoadCache(std::int32_t index);
    // Writes a dirty cache back to the buffer file; afterwards its length is FileSize.
    void FlushCache();
    // FCacheStart := -1 so that the cache is read afresh. Call only after FlushCache.
    void ForgetCache();
    // LoadCache(index), then the cache byte of index. 0 <= index < FileSize().
    std::uint8_t ByteAt(std::int32_t index);
    // The cache block (CacheSize() bytes); valid until the next store operation.
    const std::uint8_t* Cache() const { return FCache.data(); }
    std::int32_t CacheStart() const { return FCacheStart; }
    std::int32_t CacheSize() const { return FCacheSize; }
    bool CacheDirty() const { return FCacheDirty; }

    // --- Reading ---
    // count bytes from index through the cache, cut at the end of the data; empty when
    // FileSize is 0 or count <= 0 after cutting. index >= 0.
    std::string ReadBytes(std::int32_t index, std::int32_t count);
    // Flushes, then reads bytes s..e (s <= e, both inside the data) from the buffer file.
    std::vector<std::uint8_t> ReadRange(std::int32_t s, std::int32_t e);

    // --- Single-byte cache edits (the undo records are the caller's) ---
    // Stores value at index (0 <= index <= FileSize); the data at FileSize is not grown.
    void OverwriteCacheByte(std::int32_t index, std::uint8_t value);
    // Inserts value at index (0 <= index <= FileSize): the cache grows by one byte;
    // afterStore (if set) runs once the byte is stored and before FileSize grows and
    // OnUpdateRowCount is called.
    void InsertCacheByte(std::int32_t index, std::uint8_t value,
                         const std::function<void()>& afterStore = {});
    // Removes the byte at index (0 <= index < FileSize) and returns its old value.
    std::uint8_t DeleteCacheByte(std::int32_t index);

    // --- Range operations (always through a scratch file) ---
    // Moves the bytes from `from` to the end by delta (negative: towards the start, covering
    // the bytes before; positive: leaving delta undefined bytes at from), FileSize += delta,
    // then OnUpdateRowCount. Flushes first; the cache is forgotten.
    void ShiftTail(std::int32_t from, std::int32_t delta);
    // Removes bytes s..e (s <= e inside the data) and returns them.
    std::vector<std::uint8_t> DeleteRange(std::int32_t s, std::int32_t e);
    // Inserts count bytes of data at at (0 <= at <= FileSize); false (nothing done) when
    // at > FileSize.
    bool InsertBytes(std::int32_t at, const std::uint8_t* data, std::int32_t count);
    // Replaces bytes s..e by count bytes of data; e is first cut to FileSize - 1. Returns the
    // removed bytes (e - s + 1 of them after the cut) and the cut e.
    struct TReplaced {
        std::vector<std::uint8_t> Saved;
        std::int32_t EndIndex;
    };
    TReplaced ReplaceRange(std::int32_t s, std::int32_t e, const std::uint8_t* data,
                           std::int32_t count);

    // --- State ---
    std::int32_t FileSize() const { return FFileSize; }
    // The buffer file's descriptor (it has no name), -1 while there is none.
    int TempHandle() const { return FTempHandle; }
    // Number of reads of the buffer file made to fill the cache (for benchmarks).
    std::int64_t CacheFills() const { return FCacheFills; }

private:
    void ReleaseBuffer();
    // Makes a buffer file when there is none (after a failed NewBuffer), raising on failure.
    void RequireBuffer();
    // Copies the buffer file's bytes [from, oldLength) to `to` through a scratch file and
    // reserves the space up to newLength, so that the writes that follow cannot run out of
    // disk. On failure the buffer file is as before.
    void MoveTailThroughScratch(std::int64_t from, std::int64_t oldLength, std::int64_t to,
                                std::int64_t newLength);
    void Reserve(std::int64_t newLength);
    void WriteAt(std::int64_t position, const void* data, std::int64_t count);
    std::int64_t BufferLength();
    void ResizeCacheBlock(std::int32_t size);

    std::int32_t FCacheSize = CacheBlockSize;
    bool FCacheDirty = false;
    std::int32_t FFileSize = 0;
    std::vector<std::uint8_t> FCache;
    std::int32_t FCacheStart = -1;
    int FTempHandle = -1;
    std::unique_ptr<THandleStream> FBuffer;
    std::int64_t FCacheFills = 0;
};
