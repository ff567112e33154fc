#include "OrnTempFile.h"

#include "Files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

EOSError::EOSError(int errorCode) : Exception(std::strerror(errorCode)), FErrorCode(errorCode) {}

namespace {

std::string TempFolderWithDelimiter()
{
    std::string folder = TempFolder();
    std::size_t first = 0;
    std::size_t last = folder.size();
    while (first < last && static_cast<unsigned char>(folder[first]) <= ' ')
        ++first;
    while (last > first && static_cast<unsigned char>(folder[last - 1]) <= ' ')
        --last;
    folder = folder.substr(first, last - first);
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

}  // namespace

std::string MakeTempFileName()
{
    // The name handed out last counts as taken even after its file is gone, so that a
    // buffer file made right after deleting the previous one still gets a new name.
    static std::string lastName;
    const std::string folder = TempFolderWithDelimiter();
    for (;;) {
        char tick[16];
        std::snprintf(tick, sizeof tick, "%08X", static_cast<unsigned>(GetTickCount32()));
        std::string name = folder + tick + ".tmp";
        struct stat st {};
        if (name != lastName && ::lstat(name.c_str(), &st) != 0) {
            lastName = name;
            return name;
        }
    }
}

int CreateTempFile(const std::string& name)
{
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        throw EOSError(errno);
    return fd;
}

int CreateUniqueTempFile(std::string& name)
{
    for (;;) {
        std::string candidate = MakeTempFileName();
        try {
            const int fd = CreateTempFile(candidate);
            name = std::move(candidate);
            return fd;
        } catch (const EOSError& e) {
            if (e.ErrorCode() != EEXIST)
                throw;
        }
    }
}
