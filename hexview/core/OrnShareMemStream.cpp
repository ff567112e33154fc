/*
 * Maps a named block shared by one user's processes, gives it stream reads, writes and seeks, and
 * parses the search text out of such a stream. OpenBlock yields a descriptor and whether the block
 * is new; the constructor checks owner and mode, sizes a new block and maps it. Read and Write
 * then copy directly between the caller's buffer and the mapping at FPosition. Two lengths bound
 * those copies: the size asked for and the bytes really mapped, which may be fewer.
 */
#include "OrnShareMemStream.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Opens the block exclusively created or already there; sets created. -1 on failure.
int OpenBlock(const std::string& name, std::string& blockName, bool& created)
{
    created = false;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat st {};
    if (runtime && *runtime && ::stat(runtime, &st) == 0 && S_ISDIR(st.st_mode)) {
        blockName = runtime;
        if (blockName.back() != '/')
            blockName += '/';
        blockName += name;
        // O_EXCL lets just one process be the creator. The others get EEXIST and open what is
        // there, so created tells who has to size the block.
        int fd =
            ::open(blockName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            created = true;
            return fd;
        }
        if (errno != EEXIST)
            return -1;
        return ::open(blockName.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    }
    // glibc opens shared memory objects with O_NOFOLLOW itself.
    blockName = "/" + name + "." + std::to_string(::geteuid());
    int fd = ::shm_open(blockName.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd >= 0) {
        created = true;
        return fd;
    }
    if (errno != EEXIST)
        return -1;
    return ::shm_open(blockName.c_str(), O_RDWR, 0);
}

}  // namespace

TOrnShareMemStream::TOrnShareMemStream(const std::string& name, std::int32_t size) : FSize(size)
{
    bool created = false;
    const int fd = OpenBlock(name, FBlockName, created);
    if (fd < 0)
        throw EOrnShareMemOpenError(name, FBlockName, std::strerror(errno));
    struct stat st {};
    // Only a regular file of our own is used; if its mode lets others in, we close it to them.
    const char* unusable = nullptr;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        unusable = "not a regular file";
    else if (st.st_uid != ::geteuid())
        unusable = "it belongs to another user";
    else if (((st.st_mode & 077) != 0 && ::fchmod(fd, 0600) != 0) ||
             (created && ::ftruncate(fd, std::max<std::int32_t>(size, 0)) != 0))
        unusable = std::strerror(errno);
    if (unusable) {
        ::close(fd);
        throw EOrnShareMemOpenError(name, FBlockName, unusable);
    }
    // st was filled before ftruncate, so for a new block its st_size is still 0 and the requested
    // size is taken instead. With 260 asked for, an existing file of 100 bytes maps 100 and one of
    // 4096 maps 260.
    const std::int64_t real = created ? size : static_cast<std::int64_t>(st.st_size);
    FViewSize = static_cast<std::int32_t>(std::clamp<std::int64_t>(real, 0, std::max(size, 0)));
    // mmap rejects a length of zero, so an empty block keeps FMemory null; the FViewSize checks in
    // Read and Write stop before using it.
    if (FViewSize > 0) {
        void* view = ::mmap(nullptr, static_cast<std::size_t>(FViewSize), PROT_READ | PROT_WRITE,
                            MAP_SHARED, fd, 0);
        if (view == MAP_FAILED) {
            // close may change errno, so the mmap error is kept first.
            const int error = errno;
            ::close(fd);
            throw EOrnShareMemOpenError(name, FBlockName, std::strerror(error));
        }
        FMemory = static_cast<std::uint8_t*>(view);
    }
    // Stored last: the destructor does not run when a constructor throws, so the error paths above
    // close fd themselves.
    FMapping = fd;
    FPosition = 0;
}

TOrnShareMemStream::~TOrnShareMemStream()
{
    if (FMemory)
        ::munmap(FMemory, static_cast<std::size_t>(FViewSize));
    if (FMapping >= 0)
        ::close(FMapping);
}

std::int32_t TOrnShareMemStream::Read(void* buffer, std::int32_t count)
{
    if (FPosition < 0 || count < 0)
        return 0;
    // With 260 asked for, 100 mapped and the position at 90, n is 10, so a request for 50 bytes
    // copies 10.
    std::int32_t n = std::min(FSize, FViewSize) - FPosition;
    if (n <= 0)
        return 0;
    if (count < n)
        n = count;
    std::memcpy(buffer, FMemory + FPosition, static_cast<std::size_t>(n));
    FPosition += n;
    return n;
}

std::int32_t TOrnShareMemStream::Write(const void* buffer, std::int32_t count)
{
    // Summed in 64 bits so that a large position plus count cannot wrap past the check. At
    // position 250 of 260, 20 bytes end at 270: that raises with nothing copied and the position
    // unmoved.
    const std::int64_t end = std::int64_t(FPosition) + count;
    if (FPosition < 0 || count < 0 || end <= 0)
        return 0;
    if (end > FSize || end > FViewSize)
        throw EOrnShareMemAccessError();
    std::memcpy(FMemory + FPosition, buffer, static_cast<std::size_t>(count));
    FPosition = static_cast<std::int32_t>(end);
    return count;
}

std::int64_t TOrnShareMemStream::Seek(std::int64_t offset, TSeekOrigin origin)
{
    // Positions are 32-bit: they wrap as the 32-bit arithmetic does.
    const auto offset32 = static_cast<std::uint32_t>(offset);
    switch (static_cast<int>(origin)) {
    case soBeginning: FPosition = static_cast<std::int32_t>(offset32); break;
    case soCurrent:
        FPosition = static_cast<std::int32_t>(static_cast<std::uint32_t>(FPosition) + offset32);
        break;
    case soEnd:
        // Counted from FSize even when fewer bytes are mapped. An offset of -10 becomes 4294967286
        // unsigned, and adding 260 wraps to 250.
        FPosition = static_cast<std::int32_t>(static_cast<std::uint32_t>(FSize) + offset32);
        break;
    default: break;
    }
    return FPosition;
}

bool ReadSearchText(TStream& stream, std::string& text, std::uint8_t& flags)
{
    try {
        stream.SetPosition(0);
        std::uint8_t length = 0;
        stream.ReadBuffer(&length, 1);
        std::uint8_t flag = 0;
        stream.ReadBuffer(&flag, 1);
        flags = flag;
        std::string bytes(length, '\0');
        stream.ReadBuffer(bytes.data(), length);
        // Without a NUL, find returns npos and substr keeps all the bytes; the four bytes a, b,
        // NUL, c give "ab".
        text = bytes.substr(0, bytes.find('\0'));
        return true;
    } catch (const Exception&) {
        return false;
    }
}
