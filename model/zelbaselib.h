#pragma once
// The base of the loadable file objects: opens a named file as a memory or a file stream.
#include "Streams.h"

#include <cstdint>
#include <string>

// How LoadFromFile opens the file.
enum TZelLoadPath : int {
    lpAuto = 0,    // memory stream when twice the size is below the available memory
    lpMemory = 1,  // always read the whole file into a memory stream
    lpFile = 2,    // always read through the buffered file stream
};

class TZelFile {
public:
    // Files this large or larger are refused before reading.
    static constexpr std::uint64_t MaxFileSize = std::uint64_t(1) << 31;

    TZelFile() = default;
    virtual ~TZelFile() = default;
    TZelFile(const TZelFile&) = delete;
    TZelFile& operator=(const TZelFile&) = delete;

    virtual void Clear() {}
    // Reads the whole file from a stream standing at its first byte.
    virtual void LoadFromStream(TStream& stream) = 0;

    // Opens the file, hands the stream to LoadFromStream and releases it on every path.
    // Raises EFileTooLarge, before opening, for files of MaxFileSize bytes or more.
    void LoadFromFile(const std::string& fileName, TZelLoadPath path = lpAuto);

    // True when a file of fileSize bytes is read into memory: 2 x size < available.
    static bool UseMemoryStream(std::uint64_t fileSize, std::uint32_t availPhys);
};
