#include "OrnSaveBytes.h"

#include "Errors.h"
#include "OrnByteStore.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

void SaveStoreBytes(TOrnByteStore& store, std::int32_t first, std::int32_t last,
                    const std::string& fileName)
{
    const int fd = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        throw EFOpenError(fileName);
    try {
        constexpr std::int32_t Piece = 1 << 20;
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
        ::unlink(fileName.c_str());
        throw;
    }
    if (::close(fd) != 0) {
        ::unlink(fileName.c_str());
        throw EWriteError();
    }
}
