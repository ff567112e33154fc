#pragma once
// A read-only stream over a private mapping of a whole file: the memory path of loading,
// without a copy of the file in fresh memory.
//
// Pages already read are given back as reading moves on, so the mapping never holds much
// more than a window of the file. A file that shrinks under the mapping does not bring the
// program down: the bytes that are gone read as a short read (EReadError from ReadBuffer).
#include "Streams.h"

#include <atomic>
#include <cstdint>
#include <string>

class TMappedFileStream : public TStream {
public:
    // Maps fileName; raises EFOpenError naming the file. A file that cannot be mapped is
    // read into memory instead.
    explicit TMappedFileStream(const std::string& fileName);
    ~TMappedFileStream() override;
    TMappedFileStream(const TMappedFileStream&) = delete;
    TMappedFileStream& operator=(const TMappedFileStream&) = delete;

    std::int32_t Read(void* buffer, std::int32_t count) override;
    std::int32_t Write(const void* buffer, std::int32_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    std::int64_t Size() override { return FSize; }
    void ReadBufferWith(void* buffer, std::int64_t count, std::int32_t unit,
                        TCopyFunction copy) override;

    // True once a read met bytes that the file no longer has.
    bool Faulted() const { return FFaulted.load(std::memory_order_relaxed) != 0; }

private:
    // Copies n bytes at the position through copy, gives back what lies behind and moves on;
    // false when the file no longer has them.
    bool CopyOut(void* buffer, std::int64_t n, TCopyFunction copy);
    void GiveBackBehind();

    const std::uint8_t* FMemory = nullptr;
    std::int64_t FSize = 0;
    std::int64_t FPosition = 0;
    std::int64_t FGivenBack = 0;  // pages below this offset were given back
    bool FMapped = false;
    int FSlot = -1;  // entry in the table the fault handler reads
    std::atomic<int> FFaulted{0};
};
