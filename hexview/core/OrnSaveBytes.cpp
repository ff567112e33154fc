/*
 * Writes a byte range of the store to a named target by one of two routes. An existing pipe or
 * device is opened and written in place; any other name goes through a replacement file that takes
 * the name only after all bytes are written and the file closed. Both routes share one loop that
 * pulls the range from the store piece by piece, and failures leave as exceptions.
 */
#include "OrnSaveBytes.h"

#include "Errors.h"
#include "OrnByteStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

namespace {

void WriteRange(TOrnByteStore& store, std::int32_t first, std::int32_t last, int fd)
{
    // Pieces of 1 MiB bound the memory used. The position is 64-bit because the step after the
    // last piece can pass the int32 limit.
    constexpr std::int32_t Piece = 1 << 20;
    for (std::int64_t at = first; at <= last; at += Piece) {
        const auto e = static_cast<std::int32_t>(std::min<std::int64_t>(last, at + Piece - 1));
        const std::vector<std::uint8_t> bytes = store.ReadRange(static_cast<std::int32_t>(at), e);
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                throw EWriteError();
            // A pipe may accept only part of a piece, so the rest is offered again.
            done += std::size_t(n);
        }
    }
}

// A pipe or a device at the name, opened for writing; nothing for anything else.
std::optional<int> OpenStream(const std::string& fileName)
{
    struct stat st {};
    if (::lstat(fileName.c_str(), &st) != 0 || S_ISREG(st.st_mode) || S_ISLNK(st.st_mode) ||
        S_ISDIR(st.st_mode))
        return std::nullopt;
    // Without waiting: a pipe nobody reads fails at once instead of stopping the window.
    const int fd = ::open(fileName.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    // With the open done, blocking mode returns, so a slow reader makes write wait instead of
    // failing with EAGAIN.
    const int flags = fd < 0 ? -1 : ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        if (fd >= 0)
            ::close(fd);
        throw EFOpenError(fileName);
    }
    return fd;
}

}  // namespace

void SaveStoreBytes(TOrnByteStore& store, std::int32_t first, std::int32_t last,
                    const std::string& fileName, const TReplaceRules& rules)
{
    if (const std::optional<int> fd = OpenStream(fileName)) {
        try {
            WriteRange(store, first, last, *fd);
        } catch (...) {
            ::close(*fd);
            throw;
        }
        // This close stands outside the try, so a failure here cannot close the descriptor twice.
        if (::close(*fd) != 0)
            throw EWriteError();
        return;
    }
    if (RefusalToReplace(fileName, rules))
        throw EFOpenError(fileName);
    TFileReplacement file(fileName);
    if (file.Create() != 0)
        throw EFOpenError(fileName);
    WriteRange(store, first, last, file.Fd());
    if (file.Close() != 0)
        throw EWriteError();
    if (file.Publish() != 0)
        throw EFOpenError(fileName);
}
