#pragma once
// Big text outputs put together in order: a buffer that writes to a file in large blocks,
// and formatting in ranges on all cores.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

// Where a program's big text output goes: a string, memory of its own, or a file in blocks,
// written by the thread that fills them (a writer thread of its own lost more to waiting for
// a core on a busy machine than it gained). Writers take Room, fill it and Commit what they
// used.
class TOutBuffer {
public:
    // Collects the bytes in memory of its own (Data, Size), kept when cleared.
    TOutBuffer() = default;
    // Appends to into, which must outlive the buffer; into holds the bytes after Finish.
    explicit TOutBuffer(std::string& into);
    // Writes to out's descriptor (out is flushed first, not owned).
    explicit TOutBuffer(std::FILE* out);
    ~TOutBuffer();
    TOutBuffer(const TOutBuffer&) = delete;
    TOutBuffer& operator=(const TOutBuffer&) = delete;

    // Room for n more bytes, valid until the next call.
    char* Room(std::size_t n)
    {
        if (FCapacity - FUsed < n)
            Grow(n);
        return FData + FUsed;
    }
    // The bytes up to end (inside the last Room) are taken.
    void Commit(char* end) { FUsed = static_cast<std::size_t>(end - FData); }
    void Append(std::string_view text)
    {
        char* p = Room(text.size());
        std::memcpy(p, text.data(), text.size());
        FUsed += text.size();
    }
    void Append(char c)
    {
        *Room(1) = c;
        ++FUsed;
    }
    // The same for long texts: to a file, they are written as they stand, without a copy.
    void AppendBlock(std::string_view text);
    // Writes out everything; false when the output could not take it (errno says why).
    bool Finish();
    // The bytes so far, when writing into a string.
    const std::string& Text() const;
    // The bytes so far, when collecting in memory of its own; Clear starts again.
    std::string_view Bytes() const { return {FData, FUsed}; }
    void Clear() { FUsed = 0; }

private:
    void Grow(std::size_t n);
    // Writes the block's bytes to the file and empties it.
    void WriteOut();
    void WriteAll(const char* data, std::size_t size);
    // Makes sure the file has room for size more bytes at FAt, taking it in large steps.
    void Reserve(std::size_t size);
    void GiveBackReserve();

    std::string* FInto = nullptr;
    mutable char* FData = nullptr;
    mutable std::size_t FCapacity = 0;
    std::size_t FUsed = 0;
    int FFd = -1;                    // writing to a file
    std::unique_ptr<char[]> FBlock;  // in memory or to a file: the block being filled
    int FError = 0;
    std::int64_t FAt = 0;          // the file offset of the next write
    std::int64_t FReservedTo = 0;  // the file has room taken up to here
    std::int64_t FReserveLimit = std::numeric_limits<std::int64_t>::max();
    bool FReserving = false;
};

// Formats ranges 0, 1, 2, ... on the cores this process may use and hands their texts to take
// in order. Any thread does whichever step is due (writing first, since the output is the
// slowest, then formatting, then finding the next range), so that on a busy machine the calling
// thread goes on by itself. fill(slot) readies the next range in the caller's storage for slot
// (0 to slots - 1) and returns false when there is none; part(slot, text) formats a filled slot
// into text (memory of its own, emptied before); take writes a text out. fill and take are each
// called by one thread at a time, in order; only slots ranges are under way at once, so memory
// stays bounded. With one range, or one core, everything stays on this thread. What a step
// throws is thrown here once all threads are done.
// It runs on at most threads threads (0: as many as the usable cores).
void FormatRangesInOrder(std::size_t slots, const std::function<bool(std::size_t)>& fill,
                         const std::function<void(std::size_t, TOutBuffer&)>& part,
                         const std::function<void(std::string_view)>& take,
                         std::size_t threads = 0);
// The threads it would run on, and the number of slots worth giving it for them.
std::size_t OrderedThreads(std::size_t threads = 0);
std::size_t OrderedSlots(std::size_t threads = 0);

// Formats count items in consecutive ranges the same way, each range by part(begin, end, text).
void FormatInOrder(std::size_t count,
                   const std::function<void(std::size_t, std::size_t, TOutBuffer&)>& part,
                   const std::function<void(std::string_view)>& take);
