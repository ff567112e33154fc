#include "zelbaselib.h"

#include "Errors.h"
#include "Files.h"
#include "MappedStream.h"
#include "TmdErrors.h"

#include <limits>
#include <new>

bool TZelFile::UseMemoryStream(std::uint64_t FileSize, std::uint32_t AvailPhys)
{
    return FileSize <= std::numeric_limits<std::uint64_t>::max() / 2 && 2 * FileSize < AvailPhys;
}

void TZelFile::LoadFromFile(const std::string& FileName, TZelLoadPath Path)
{
    const std::uint32_t avail = GetAvailPhys();
    const std::uint64_t size = FileSizeOf(FileName);
    if (size >= MaxFileSize)
        throw EFileTooLarge();
    const bool memory = Path == lpMemory || (Path == lpAuto && UseMemoryStream(size, avail));
    try {
        if (memory) {
            // A private mapping stands for the copy in memory: the same bytes, without
            // reading the file into fresh pages first.
            TMappedFileStream stream(FileName);
            LoadFromStream(stream);
        } else {
            TFileStream stream(FileName);
            LoadFromStream(stream);
        }
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory();
    }
}
