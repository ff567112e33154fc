#pragma once
// A stream over a named block of memory shared by the processes of one user, and the
// hex view's reading of the search text kept in such a block.
//
// The block is the file Name in $XDG_RUNTIME_DIR, or, where that folder is missing, the
// POSIX shared memory object "/Name.<uid>". It is created with mode 0600 and opened only
// when it is a regular file of the current user; a newly created block is Size zero bytes.
// A block that already exists with fewer than Size bytes is mapped only as far as it goes,
// and no read or write ever leaves the mapped bytes.
#include "Errors.h"
#include "Streams.h"

#include <cstdint>
#include <string>
#include <utility>

// "共有メモリ[" Name "]を開けません": the block cannot be created, opened or mapped.
class EOrnShareMemOpenError : public Exception {
public:
    explicit EOrnShareMemOpenError(const std::string& name, std::string blockName = {},
                                   std::string reason = {})
        : Exception("共有メモリ[" + name + "]を開けません"), FBlockName(std::move(blockName)),
          FReason(std::move(reason))
    {}
    // Where the block was looked for, and why it could not be used.
    const std::string& BlockName() const { return FBlockName; }
    const std::string& Reason() const { return FReason; }

private:
    std::string FBlockName;
    std::string FReason;
};

// "共有メモリを逸脱した書き込み": a write that would end past the block.
class EOrnShareMemAccessError : public Exception {
public:
    EOrnShareMemAccessError() : Exception("共有メモリを逸脱した書き込み") {}
};

inline constexpr const char* OrnSearchTextBlockName = "ORN_SHAREMEM_SEARCHTEXT";
inline constexpr std::int32_t OrnSearchTextBlockSize = 260;

class TOrnShareMemStream : public TStream {
public:
    // Opens (or creates) the block and maps it; raises EOrnShareMemOpenError.
    TOrnShareMemStream(const std::string& name, std::int32_t size);
    ~TOrnShareMemStream() override;
    TOrnShareMemStream(const TOrnShareMemStream&) = delete;
    TOrnShareMemStream& operator=(const TOrnShareMemStream&) = delete;

    // Copies min(count, FSize - FPosition) bytes; 0 when FPosition or count is negative.
    std::int32_t Read(void* buffer, std::int32_t count) override;
    // Copies count bytes, or raises EOrnShareMemAccessError when they would end past the
    // block; 0 (nothing written) when FPosition or count is negative or they end at or
    // before 0.
    std::int32_t Write(const void* buffer, std::int32_t count) override;
    // Origin 0, 1, 2 from the start, the position, FSize; another origin leaves it. No bound.
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;

    // Bytes really mapped: FSize, or less for a shorter block made elsewhere.
    std::int32_t MappedSize() const { return FViewSize; }
    // Where the block lives (a file path, or the shared memory object's name).
    const std::string& BlockName() const { return FBlockName; }

private:
    std::uint8_t* FMemory = nullptr;
    int FMapping = -1;
    std::int32_t FSize = 0;
    std::int32_t FPosition = 0;
    std::int32_t FViewSize = 0;
    std::string FBlockName;
};

// Reads the search-text layout from the start of stream: length L, flag byte, L text bytes
// (cut at the first NUL). flags is stored as soon as it is read. Returns false, with text
// unchanged, when any read fails; errors never pass on.
bool ReadSearchText(TStream& stream, std::string& text, std::uint8_t& flags);
