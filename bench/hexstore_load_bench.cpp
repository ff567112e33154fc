// Loading a payload into the hex view's byte store against cp of the same bytes into the
// same folder. Usage: hexstore_load_bench [megabytes=256] [rounds=5]; files go to TMPDIR.
#include "BenchSupport.h"
#include "Files.h"
#include "OrnByteStore.h"
#include "Streams.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using bench::Median;

// Fills the file with a repeatable byte sequence, since the generator starts from the same seed on
// every run. The state carries over from block to block, so the blocks are not copies of one
// another.
void WriteSource(const std::string& path, std::int64_t size)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::uint8_t> block(1 << 20);
    std::uint32_t x = 12345;
    for (std::int64_t done = 0; done < size; done += std::int64_t(block.size())) {
        for (auto& b : block) {
            x = x * 1103515245u + 12345u;
            // The top byte is used because the low bits of such a generator repeat after short
            // periods. The first step gives 3554416254, hence byte 211.
            b = std::uint8_t(x >> 24);
        }
        if (::write(fd, block.data(), block.size()) != ssize_t(block.size()))
            std::exit(1);
    }
    ::close(fd);
}

double TimeCp(const std::string& from, const std::string& to)
{
    // Wall is read from the finished run, so the unlink below stays out of the figure.
    const bench::TSpawned run = bench::Spawn({"cp", from, to}, "/dev/null");
    if (run.Status != 0)
        std::exit(1);
    ::unlink(to.c_str());
    return run.Wall;
}

double TimeLoad(const std::string& from, std::int64_t size)
{
    TOrnByteStore store;
    // The stream lives inside the lambda, so opening and closing it are both timed; the store
    // outlives it, which keeps its construction and destruction out.
    const double t = bench::Seconds([&] {
        TFileStream source(from);
        store.LoadFromStream(source, size);
    });
    // A load that stored fewer or more bytes must not enter the median.
    if (store.FileSize() != size)
        std::exit(1);
    return t;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::int64_t megabytes = argc > 1 ? std::atoll(argv[1]) : 256;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    // Shifting by 20 turns megabytes into bytes, 256 into 268435456, always a whole number of
    // WriteSource's blocks.
    const std::int64_t size = megabytes << 20;
    const std::string source = TempFolder() + "hexstore-bench-source.bin";
    WriteSource(source, size);
    TimeCp(source, TempFolder() + "hexstore-bench-copy.bin");  // warm the page cache

    std::vector<double> cp, load;
    // At least one round is needed, as Median indexes into its list.
    for (int r = 0; r < rounds; ++r) {
        // Each read again right before it: the page cache is reclaimed in the background.
        bench::ReadAgain(source);
        cp.push_back(TimeCp(source, TempFolder() + "hexstore-bench-copy.bin"));
        bench::ReadAgain(source);
        load.push_back(TimeLoad(source, size));
    }
    ::unlink(source.c_str());
    std::printf("payload %lld MB, %d rounds, folder %s\n", static_cast<long long>(megabytes),
                rounds, TempFolder().c_str());
    std::printf("cp           median %.3f s\n", Median(cp));
    std::printf("LoadFromStream median %.3f s\n", Median(load));
    std::printf("ratio load/cp %.2f\n", Median(load) / Median(cp));
    return 0;
}
