#pragma once
// The stream family: an abstract base with read, write and seek, a memory stream that
// can be filled from a file, a buffered read-only file stream and a stream over a handle.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

enum TSeekOrigin : int { soBeginning = 0, soCurrent = 1, soEnd = 2 };

class TStream {
public:
    virtual ~TStream() = default;

    // Primitive operations: Read and Write return the bytes actually moved.
    virtual std::int32_t Read(void* buffer, std::int32_t count) = 0;
    virtual std::int32_t Write(const void* buffer, std::int32_t count) = 0;
    virtual std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) = 0;

    std::int64_t Position() { return FShown.Memory ? *FShown.Position : Seek(0, soCurrent); }
    void SetPosition(std::int64_t position) { Seek(position, soBeginning); }
    virtual std::int64_t Size();
    // Changes the length; streams that cannot raise EWriteError.
    virtual void SetSize(std::int64_t newSize);

    // Move exactly count bytes or raise EReadError / EWriteError.
    void ReadBuffer(void* buffer, std::int64_t count)
    {
        if (!ReadShown(buffer, count))
            ReadBufferSlow(buffer, count);
    }
    void WriteBuffer(const void* buffer, std::int64_t count);
    // Copies exactly count bytes from source's position to this stream's position.
    std::int64_t CopyFrom(TStream& source, std::int64_t count);

    // Reads exactly count bytes into buffer through copy(destination, source, bytes), in
    // parts that are whole multiples of unit bytes; copy must also work in place. A stream
    // that holds its bytes in memory copies from there, so a conversion costs no extra pass.
    using TCopyFunction = void (*)(void* destination, const void* source, std::size_t bytes);
    virtual void ReadBufferWith(void* buffer, std::int64_t count, std::int32_t unit,
                                TCopyFunction copy);

    // Seek(count, soCurrent) for a count of 0 or more.
    std::int64_t Skip(std::int64_t count)
    {
        if (FShown.Memory && *FShown.Position >= 0)
            return *FShown.Position += count;
        return Seek(count, soCurrent);
    }

    // Little-endian helpers used by readers.
    std::int32_t ReadInt32() { return static_cast<std::int32_t>(ReadUInt32()); }
    std::uint32_t ReadUInt32()
    {
        std::uint8_t b[4];
        ReadBuffer(b, 4);
        return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 |
               std::uint32_t(b[3]) << 24;
    }
    float ReadSingle();

protected:
    // A stream whose bytes stay in one place for its whole life shows them here, so that the
    // millions of chunk headers and numbers a load reads cost no call: short reads, the
    // position and forward skips then work on them inline. A forward skip must be no more
    // than a move of the position in that stream's own Seek.
    struct TShownBytes {
        const std::uint8_t* Memory = nullptr;
        std::int64_t Size = 0;
        std::int64_t* Position = nullptr;  // the stream's own
        // Set once a read met bytes the file no longer has: reads then fail. Required.
        const std::atomic<int>* Faulted = nullptr;
    };
    void ShowBytes(const TShownBytes& shown) { FShown = shown; }

private:
    static constexpr std::int64_t ShownReadMax = 16;

    // False when the read is not a short one within the shown bytes, or met a fault: the
    // stream's Read then has it.
    bool ReadShown(void* buffer, std::int64_t count)
    {
        if (!FShown.Memory || count <= 0 || count > ShownReadMax)
            return false;
        const std::int64_t at = *FShown.Position;
        if (at < 0 || count > FShown.Size - at ||
            FShown.Faulted->load(std::memory_order_relaxed) != 0)
            return false;
        std::memcpy(buffer, FShown.Memory + at, static_cast<std::size_t>(count));
        // A bus error met by the copy is handled on this thread, inside it.
        std::atomic_signal_fence(std::memory_order_seq_cst);
        if (FShown.Faulted->load(std::memory_order_relaxed) != 0)
            return false;
        *FShown.Position = at + count;
        return true;
    }
    void ReadBufferSlow(void* buffer, std::int64_t count);

    TShownBytes FShown;
};

// Growable block of memory. Grows geometrically; bytes beyond the written size are not kept.
class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;
    ~TMemoryStream() override;
    TMemoryStream(const TMemoryStream&) = delete;
    TMemoryStream& operator=(const TMemoryStream&) = delete;

    std::int32_t Read(void* buffer, std::int32_t count) override;
    std::int32_t Write(const void* buffer, std::int32_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    std::int64_t Size() override { return FSize; }
    void SetSize(std::int64_t newSize) override;
    void ReadBufferWith(void* buffer, std::int64_t count, std::int32_t unit,
                        TCopyFunction copy) override;

    // Replaces the contents with the whole file; raises EFOpenError or EReadError.
    void LoadFromFile(const std::string& fileName);
    void Clear();

    const std::uint8_t* Memory() const { return FMemory; }
    std::uint8_t* Memory() { return FMemory; }

private:
    void SetCapacity(std::int64_t capacity);

    std::uint8_t* FMemory = nullptr;
    std::int64_t FSize = 0;
    std::int64_t FCapacity = 0;
    std::int64_t FPosition = 0;
};

// Stream over a file descriptor it does not own.
class THandleStream : public TStream {
public:
    explicit THandleStream(int handle) : FHandle(handle) {}

    std::int32_t Read(void* buffer, std::int32_t count) override;
    std::int32_t Write(const void* buffer, std::int32_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    void SetSize(std::int64_t newSize) override;

    int Handle() const { return FHandle; }

private:
    int FHandle;
};

// Read-only file stream with a read buffer, so that many small reads stay cheap.
class TFileStream : public TStream {
public:
    // Opens fileName for reading; raises EFOpenError naming the file.
    explicit TFileStream(const std::string& fileName);
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    std::int32_t Read(void* buffer, std::int32_t count) override;
    std::int32_t Write(const void* buffer, std::int32_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    std::int64_t Size() override { return FFileSize; }

    const std::string& FileName() const { return FFileName; }
    // The descriptor, for copies the kernel makes; reads go by position, so its own offset
    // means nothing.
    int Handle() const { return FHandle; }

private:
    static constexpr std::int32_t BufferSize = 64 * 1024;

    std::string FFileName;
    int FHandle = -1;
    std::int64_t FFileSize = 0;
    std::int64_t FPosition = 0;  // logical position
    std::int64_t FBufStart = 0;  // file offset of FBuffer[0]
    std::int32_t FBufLen = 0;    // valid bytes in FBuffer
    std::unique_ptr<std::uint8_t[]> FBuffer;
};
