/*
 * Answers small questions about paths, memory and time from the operating system, keeping no state
 * between calls. A failed lookup raises nothing: it comes back as false, 0, an empty string or,
 * from WhatIsNotAFile, words for a message. ExtractFileName and ChangeFileExt work on the text
 * alone and never touch the disk.
 */
#include "Files.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

bool FileExists(const std::string& path)
{
    struct stat st {};
    // Only regular files: opening a named pipe or a device would block or read without end.
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string WhatIsNotAFile(const std::string& path)
{
    struct stat st {};
    // Links are followed, so a link whose target is gone also ends as "no such file".
    if (::stat(path.c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? "no such file" : std::strerror(errno);
    return WhatIsNotAFile(unsigned(st.st_mode));
}

std::string WhatIsNotAFile(unsigned mode)
{
    if (S_ISDIR(mode))
        return "is a directory";
    if (S_ISFIFO(mode))
        return "is a named pipe";
    if (S_ISCHR(mode))
        return "is a character device";
    if (S_ISBLK(mode))
        return "is a block device";
    if (S_ISSOCK(mode))
        return "is a socket";
    return "is not a regular file";
}

std::uint64_t FileSizeOf(const std::string& path)
{
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0)
        return 0;
    return static_cast<std::uint64_t>(st.st_size);
}

std::uint32_t GetAvailPhys()
{
    FILE* f = std::fopen("/proc/meminfo", "r");
    if (!f)
        return 0;
    char line[256];
    unsigned long long kb = 0;
    bool found = false;
    while (std::fgets(line, sizeof line, f)) {
        // Every other line fails at the literal prefix and converts nothing, so a result of 1
        // singles out this entry.
        if (std::sscanf(line, "MemAvailable: %llu kB", &kb) == 1) {
            found = true;
            break;
        }
    }
    std::fclose(f);
    if (!found)
        return 0;
    const unsigned long long bytes = kb * 1024ULL;
    // 8388608 kB is 8589934592 bytes, past 32 bits, and a plain cast would turn it into 0.
    return bytes > 0xFFFFFFFFULL ? 0xFFFFFFFFU : static_cast<std::uint32_t>(bytes);
}

std::string ExtractFileName(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ChangeFileExt(const std::string& path, const std::string& ext)
{
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    // A dot before the last slash belongs to a folder: "/a.b/c" with ".x" becomes "/a.b/c.x", not
    // "/a.x".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return path + ext;
    return path.substr(0, dot) + ext;
}

std::string ApplicationExeName()
{
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return {};
    // readlink writes no terminating NUL, so the length has to come from n.
    return std::string(buf, static_cast<std::size_t>(n));
}

std::string TempFolder()
{
    const char* dir = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset, which also keeps t non-empty for back() below.
    std::string t = dir && *dir ? dir : "/tmp";
    if (t.back() != '/')
        t += '/';
    return t;
}

std::uint32_t GetTickCount32()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    const unsigned long long ms = static_cast<unsigned long long>(ts.tv_sec) * 1000ULL +
                                  static_cast<unsigned long long>(ts.tv_nsec) / 1000000ULL;
    // The cast keeps the low 32 bits, so the count starts again at 0 after about 49.7 days.
    return static_cast<std::uint32_t>(ms);
}
