#include "zelbaselib.h"

#include "Errors.h"
#include "Files.h"
#include "MappedStream.h"
#include "TmdErrors.h"

#include <limits>
#include <new>

bool TZelFile::UseMemoryStream(std::uint64_t fileSize, std::uint32_t availPhys)
{
    return fileSize <= std::numeric_limits<std::uint64_t>::max() / 2 && 2 * fileSize < availPhys;
}

void TZelFile::LoadFromFile(const std::string& fileName, TZelLoadPath path)
{
    const std::uint32_t avail = GetAvailPhys();
    const std::uint64_t size = FileSizeOf(fileName);
    if (size >= MaxFileSize)
        throw EFileTooLarge();
    const bool memory = path == lpMemory || (path == lpAuto && UseMemoryStream(size, avail));
    try {
        if (memory) {
            // A private mapping stands for the copy in memory: the same bytes, without
            // reading the file into fresh pages first.
            TMappedFileStream stream(fileName);
            LoadFromStream(stream);
        } else {
            TFileStream stream(fileName);
            LoadFromStream(stream);
        }
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory();
    }
}
