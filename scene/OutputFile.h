#pragma once
// A file that appears whole or not at all: written to a temporary file beside its target
// and renamed over the target by Publish.
#include "FileReplacement.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class TOutputFile {
public:
    // Creates the temporary file; raises EExportError naming target when it cannot, or when
    // rules forbid replacing the target (EOutputWriteProtected when it is write-protected).
    explicit TOutputFile(std::string target, const TReplaceRules& rules = {});
    // Removes the temporary file unless it was published.
    ~TOutputFile();
    TOutputFile(const TOutputFile&) = delete;
    TOutputFile& operator=(const TOutputFile&) = delete;

    // Allocates room for a file of that many bytes up front (large files only), and for
    // very large ones brings its pages into memory on other cores ahead of the writes.
    void Reserve(std::uint64_t bytes);
    // Buffered; raises EExportError on a failed write.
    void Write(const void* data, std::size_t count);
    void Zeros(std::size_t count);
    // fill(to, from, count) puts bytes [from, from + count) of what is to be written at to.
    // It must not throw, and may be called on several threads at once for disjoint ranges.
    using TFill = std::function<void(char* to, std::uint64_t from, std::size_t count)>;
    // Writes size bytes that fill produces. Into the room of a large Reserve on a local disk
    // they are filled in place, on all cores; elsewhere through the buffer.
    void WriteFilled(std::uint64_t size, const TFill& fill);
    // Copies count bytes of the file fd from offset without bringing them through this
    // process's memory; the bytes copied, fewer only where the kernel cannot copy between
    // the two files (the caller writes the rest).
    std::uint64_t CopyFrom(int fd, std::uint64_t offset, std::uint64_t count);
    std::uint64_t Written() const { return FWritten; }
    // Writes out the buffer and closes the file.
    void Close();
    // Renames the closed file over the target.
    void Publish();
    const std::string& Target() const { return FFile.Target(); }
    // The new file, to read the output back before it is published.
    const std::string& TempPath() const { return FFile.TempPath(); }

private:
    [[noreturn]] void Fail(const std::string& what, int error);
    void Flush();
    void WriteOut(const char* data, std::size_t count);
    bool FillInPlace(std::uint64_t size, const TFill& fill);
    void StartPreparing();
    void StopPreparing();

    TFileReplacement FFile;
    int FFd = -1;
    std::unique_ptr<char[]> FBuffer;  // not zero-filled: small files are the common case
    std::size_t FUsed = 0;
    std::uint64_t FWritten = 0;
    std::uint64_t FOutAt = 0;     // the file offset of the buffer's first byte
    std::uint64_t FSized = 0;     // the size Reserve gave the file, and the pages prepared
    bool FPrepareDue = false;     // pages are to be prepared once the first bytes go out
    char* FPrepareMap = nullptr;  // the file, mapped for reading while pages are brought in
    std::atomic<std::uint64_t> FPrepareAt{0};
    std::vector<std::jthread> FPreparers;
};
