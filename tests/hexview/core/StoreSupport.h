#pragma once
// Helpers for the hex view core's tests: a private temporary folder, an independent reading
// of the store's data straight from its buffer file and cache block, child processes.
#include "FileSupport.h"
#include "OrnByteStore.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// A byte string from a list of byte values.
inline std::string Bytes(std::initializer_list<int> list)
{
    std::string s;
    for (int b : list)
        s += static_cast<char>(b);
    return s;
}

// Everything a child process wrote to the pipe until it closed it; the child is waited for,
// and " child did not finish" is added when it did not exit with 0.
inline std::string ReportOfChild(int readEnd, pid_t pid)
{
    std::string report;
    char buf[512];
    ssize_t n;
    while ((n = ::read(readEnd, buf, sizeof buf)) > 0)
        report.append(buf, std::size_t(n));
    ::close(readEnd);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        report += " child did not finish";
    return report;
}

// Points TMPDIR at a fresh folder for the life of the object.
class TTempFolderScope {
public:
    TTempFolderScope()
    {
        char pattern[] = "/tmp/hexstore-test-XXXXXX";
        FFolder = ::mkdtemp(pattern);
        const char* old = std::getenv("TMPDIR");
        FHadOld = old != nullptr;
        if (old)
            FOld = old;
        ::setenv("TMPDIR", FFolder.c_str(), 1);
    }
    ~TTempFolderScope()
    {
        if (FHadOld)
            ::setenv("TMPDIR", FOld.c_str(), 1);
        else
            ::unsetenv("TMPDIR");
        std::error_code ec;
        std::filesystem::remove_all(FFolder, ec);
    }
    const std::string& Folder() const { return FFolder; }
    std::vector<std::string> Entries() const
    {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(FFolder))
            names.push_back(e.path().string());
        return names;
    }

private:
    std::string FFolder;
    std::string FOld;
    bool FHadOld = false;
};

inline std::vector<std::uint8_t> FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::vector<std::uint8_t> bytes(in ? static_cast<std::size_t>(in.tellg()) : 0);
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

// The data as the store's own layout defines it, read without touching the store: the buffer
// file below the cache, the cache block, then the buffer file shifted by the cache's growth.
// Into data, with the buffer file read into file (see ReadHandle).
inline void ReadDataOf(const TOrnByteStore& store, std::vector<std::uint8_t>& data,
                       std::vector<std::uint8_t>& file)
{
    ReadHandle(store.TempHandle(), file);
    const std::int64_t size = store.FileSize();
    data.assign(static_cast<std::size_t>(size < 0 ? 0 : size), 0);
    const std::int64_t start = store.CacheStart();
    const std::int64_t growth = store.CacheSize() - TOrnByteStore::CacheBlockSize;
    // Data bytes [from, to) are file bytes [from - shift, to - shift); 0xEE beyond the file.
    auto fromFile = [&](std::int64_t from, std::int64_t to, std::int64_t shift) {
        for (std::int64_t i = from; i < to;) {
            const std::int64_t f = i - shift;
            if (f >= 0 && f < std::int64_t(file.size())) {
                const std::int64_t n = std::min(to - i, std::int64_t(file.size()) - f);
                std::copy_n(file.begin() + f, n, data.begin() + i);
                i += n;
            } else {
                data[std::size_t(i++)] = 0xEE;
            }
        }
    };
    if (!store.CacheDirty() || start < 0) {
        fromFile(0, size, 0);
    } else {
        const std::int64_t cacheEnd = std::min(size, start + store.CacheSize());
        fromFile(0, std::min(start, size), 0);
        if (cacheEnd > start)
            std::copy_n(store.Cache(), cacheEnd - start, data.begin() + start);
        fromFile(std::max(cacheEnd, start), size, growth);
    }
}

inline std::vector<std::uint8_t> DataOf(const TOrnByteStore& store)
{
    std::vector<std::uint8_t> data, file;
    ReadDataOf(store, data, file);
    return data;
}

inline std::vector<std::uint8_t> PatternBytes(std::size_t count, std::uint32_t seed = 1)
{
    std::vector<std::uint8_t> bytes(count);
    std::uint32_t x = seed * 2654435761u + 12345u;
    for (auto& b : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<std::uint8_t>(x);
    }
    return bytes;
}
