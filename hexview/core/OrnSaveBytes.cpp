/*
 * Copies an inclusive byte range of the store to a file, in pieces of at most 1 MiB so that a
 * large range is not held in memory at once. The file is opened and emptied first, then each piece
 * is read and written in full; a failure while writing closes the file and removes it if it is
 * regular.
 */
#include "OrnSaveBytes.h"

#include "Errors.h"
#include "OrnByteStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

void SaveStoreBytes(TOrnByteStore& store, std::int32_t first, std::int32_t last,
                    const std::string& fileName)
{
    // Without waiting: a pipe nobody reads fails at once instead of stopping the window.
    const int fd =
        ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0)
        throw EFOpenError(fileName);
    struct stat st {};
    // Only a regular file is ours to remove again; a pipe or a device stays.
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    const int flags = ::fcntl(fd, F_GETFL);
    // From here on writes wait again, so a slow pipe reader does not make them fail.
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        throw EFOpenError(fileName);
    }
    try {
        constexpr std::int32_t Piece = 1 << 20;
        // at is 64-bit so that adding Piece cannot overflow when last is near the 32-bit limit.
        for (std::int64_t at = first; at <= last; at += Piece) {
            const auto e = static_cast<std::int32_t>(std::min<std::int64_t>(last, at + Piece - 1));
            const std::vector<std::uint8_t> bytes =
                store.ReadRange(static_cast<std::int32_t>(at), e);
            std::size_t done = 0;
            while (done < bytes.size()) {
                const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    throw EWriteError();
                done += std::size_t(n);
            }
        }
    } catch (...) {
        ::close(fd);
        if (regular)
            ::unlink(fileName.c_str());
        throw;
    }
    // close can report a write error that was delayed, so its failure counts as a failed write.
    if (::close(fd) != 0) {
        if (regular)
            ::unlink(fileName.c_str());
        throw EWriteError();
    }
}
