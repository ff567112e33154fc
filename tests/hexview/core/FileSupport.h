#pragma once
// The hex view's files as a test sees them: they have no names, only descriptors.
#include <cstdint>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// The whole file behind a descriptor (the buffer file has no name); empty for -1. Read into
// bytes, the memory a caller keeps serves again: fresh memory for every read of a file checked
// after every step is most of such a test's time under the sanitizers.
inline void ReadHandle(int fd, std::vector<std::uint8_t>& bytes)
{
    struct stat st {};
    bytes.clear();
    if (fd < 0 || ::fstat(fd, &st) != 0)
        return;
    bytes.resize(static_cast<std::size_t>(st.st_size));
    if (::pread(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))
        bytes.clear();
}

inline std::vector<std::uint8_t> HandleBytes(int fd)
{
    std::vector<std::uint8_t> bytes;
    ReadHandle(fd, bytes);
    return bytes;
}

// How many files in folder, named or not, this process holds open.
inline int OpenFilesIn(std::string folder)
{
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    int count = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const std::string target = std::filesystem::read_symlink(e.path(), ec).string();
        count += !ec && target.compare(0, folder.size(), folder) == 0;
    }
    return count;
}
