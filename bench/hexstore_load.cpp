// Loading a payload into the hex view's byte store against cp of the same bytes into the
// same folder. Usage: hexstore_load [megabytes=256] [rounds=5]; files go to TMPDIR.
#include "BenchSupport.h"
#include "Files.h"
#include "OrnByteStore.h"
#include "Streams.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Generates one source file, then times two consumers of it in alternating rounds: a spawned cp
// process and an in-process load into a fresh byte store. One untimed copy comes first, and the
// source is read again before each timed run so both sides start from the same cache state.
// Medians over the rounds give the printed ratio, and a failed write, spawn or size check ends the
// program with status 1.
extern char** environ;

namespace {

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Takes a copy, so sorting leaves the caller's order alone. v must not be empty; with an even
// count the upper middle value is returned, such as the third smallest of four.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void WriteSource(const std::string& path, std::int64_t size)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::uint8_t> block(1 << 20);
    std::uint32_t x = 12345;
    // Whole 1 MiB blocks are written, so size has to be a multiple of 1 MiB for the file to match
    // it exactly.
    for (std::int64_t done = 0; done < size; done += std::int64_t(block.size())) {
        for (auto& b : block) {
            x = x * 1103515245u + 12345u;
            b = std::uint8_t(x >> 24);
        }
        if (::write(fd, block.data(), block.size()) != ssize_t(block.size()))
            std::exit(1);
    }
    ::close(fd);
}

double TimeCp(const std::string& from, const std::string& to)
{
    const char* argv[] = {"cp", from.c_str(), to.c_str(), nullptr};
    const auto start = std::chrono::steady_clock::now();
    pid_t pid;
    if (::posix_spawnp(&pid, "cp", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
        std::exit(1);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Taken after the wait but before the unlink: process start-up counts, deleting the copy does
    // not.
    const double t = Seconds(std::chrono::steady_clock::now() - start);
    ::unlink(to.c_str());
    return t;
}

double TimeLoad(const std::string& from, std::int64_t size)
{
    TOrnByteStore store;
    const auto start = std::chrono::steady_clock::now();
    // Opened inside the timed span, because cp has to open the source too.
    TFileStream source(from);
    store.LoadFromStream(source, size);
    const double t = Seconds(std::chrono::steady_clock::now() - start);
    if (store.FileSize() != size)
        std::exit(1);
    return t;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::int64_t megabytes = argc > 1 ? std::atoll(argv[1]) : 256;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    const std::int64_t size = megabytes << 20;
    const std::string source = TempFolder() + "hexstore-bench-source.bin";
    WriteSource(source, size);
    TimeCp(source, TempFolder() + "hexstore-bench-copy.bin");  // warm the page cache

    std::vector<double> cp, load;
    for (int r = 0; r < rounds; ++r) {
        // Each read again right before it: the page cache is reclaimed in the background.
        bench::ReadAgain(source);
        cp.push_back(TimeCp(source, TempFolder() + "hexstore-bench-copy.bin"));
        bench::ReadAgain(source);
        load.push_back(TimeLoad(source, size));
    }
    ::unlink(source.c_str());
    std::printf("payload %lld MB, %d rounds, folder %s\n", static_cast<long long>(megabytes), rounds,
                TempFolder().c_str());
    std::printf("cp           median %.3f s\n", Median(cp));
    std::printf("LoadFromStream median %.3f s\n", Median(load));
    // Above 1 the load is slower: 0.30 s against 0.20 s prints 1.50.
    std::printf("ratio load/cp %.2f\n", Median(load) / Median(cp));
    return 0;
}
