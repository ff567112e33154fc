/*
 * Creates temporary files, unnamed where the kernel and file system allow it and otherwise under a
 * random name. CreateUnnamedTempFile falls back to CreateUniqueTempFile, which pairs
 * MakeTempFileName with CreateTempFile until a name is free. Descriptors are returned raw, so the
 * caller has to close them, and failures arrive as exceptions carrying the errno value.
 */
#include "OrnTempFile.h"

#include "Files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

EOSError::EOSError(int errorCode) : Exception(std::strerror(errorCode)), FErrorCode(errorCode) {}

EOSError::EOSError(int errorCode, const std::string& message)
    : Exception(message), FErrorCode(errorCode)
{}

ETempFileError::ETempFileError(int errorCode, const std::string& folder)
    : EOSError(errorCode, "一時フォルダ " + folder + " に一時ファイルを作れません (" +
                              std::strerror(errorCode) + ")")
{}

std::string TempFolderWithDelimiter()
{
    std::string folder = TempFolder();
    std::size_t first = 0;
    std::size_t last = folder.size();
    // Compared as unsigned: where char is signed, UTF-8 bytes from 0x80 up would be negative and
    // trimmed as blanks.
    while (first < last && static_cast<unsigned char>(folder[first]) <= ' ')
        ++first;
    while (last > first && static_cast<unsigned char>(folder[last - 1]) <= ' ')
        --last;
    folder = folder.substr(first, last - first);
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

namespace {

std::uint64_t RandomBits()
{
    std::uint64_t bits = 0;
    auto* p = reinterpret_cast<unsigned char*>(&bits);
    std::size_t done = 0;
    // getrandom may be interrupted by a signal or return fewer bytes than asked, so the loop runs
    // until all 8 are filled.
    while (done < sizeof bits) {
        const ssize_t n = ::getrandom(p + done, sizeof bits - done, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw EOSError(n < 0 ? errno : EIO);
        done += static_cast<std::size_t>(n);
    }
    return bits;
}

}  // namespace

std::string MakeTempFileName()
{
    char digits[24];
    std::snprintf(digits, sizeof digits, "%016llX", static_cast<unsigned long long>(RandomBits()));
    return TempFolderWithDelimiter() + digits + ".tmp";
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
    // Starting at EEXIST lets the loop begin; another error, such as EACCES, ends it after that
    // attempt, since a new name would not help.
    int error = EEXIST;
    for (int attempt = 0; attempt < TempNameAttempts && error == EEXIST; ++attempt) {
        std::string candidate = MakeTempFileName();
        try {
            const int fd = CreateTempFile(candidate);
            name = std::move(candidate);
            return fd;
        } catch (const EOSError& e) {
            error = e.ErrorCode();
        }
    }
    throw ETempFileError(error, TempFolderWithDelimiter());
}

int CreateUnnamedTempFile()
{
    const std::string folder = TempFolderWithDelimiter();
    // With O_TMPFILE the path names the folder, and O_EXCL keeps the file from being linked to a
    // name later.
    const int fd = ::open(folder.c_str(), O_RDWR | O_TMPFILE | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0)
        return fd;
    // Kernels and file systems without unnamed files answer one of these.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
        throw ETempFileError(errno, folder);
    std::string name;
    const int named = CreateUniqueTempFile(name);
    ::unlink(name.c_str());
    // The open descriptor keeps the file alive without its name; its space is released at the last
    // close.
    return named;
}
