// One typed, inserted or deleted byte in a 1 MB and in a 256 MB payload, with the cache
// already around the caret (as the painting of the caret's row leaves it); and, for
// comparison, the flush that follows once the caret leaves the cache after an insert.
// Usage: hexstore_edit_bench [repetitions=15]; files go to TMPDIR.
#include "OrnByteStore.h"
#include "Streams.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

// A stream of size pseudo-random bytes produced on the fly.
class TPatternStream : public TStream {
public:
    explicit TPatternStream(std::int64_t size) : FSize(size) {}
    std::int32_t Read(void* buffer, std::int32_t count) override
    {
        auto* p = static_cast<std::uint8_t*>(buffer);
        const std::int64_t n = std::min<std::int64_t>(count, FSize - FPosition);
        for (std::int64_t i = 0; i < n; ++i)
            p[i] = std::uint8_t((FPosition + i) * 2654435761u >> 13);
        FPosition += n;
        return static_cast<std::int32_t>(std::max<std::int64_t>(n, 0));
    }
    std::int32_t Write(const void*, std::int32_t) override { return 0; }
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override
    {
        FPosition = origin == soBeginning ? offset
                    : origin == soCurrent ? FPosition + offset
                                          : FSize + offset;
        return FPosition;
    }

private:
    std::int64_t FSize;
    std::int64_t FPosition = 0;
};

double Micro(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double, std::micro>(d).count();
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct TFigures {
    double overwrite, firstInsert, insert, remove, flushAfterInsert;
};

TFigures Measure(std::int64_t size, int repetitions)
{
    TOrnByteStore store;
    TPatternStream source(size);
    store.LoadFromStream(source, size);
    std::mt19937 random(7);
    std::uniform_int_distribution<std::int32_t> anywhere(0, static_cast<std::int32_t>(size) - 1);
    std::vector<double> overwrite, firstInsert, insert, remove, flush;
    for (int r = 0; r < repetitions; ++r) {
        using clock = std::chrono::steady_clock;
        const std::int32_t i = anywhere(random);
        store.LoadCache(i);

        auto t = clock::now();
        store.OverwriteCacheByte(i, 0x41);
        overwrite.push_back(Micro(clock::now() - t));

        // The first insert after the cache was filled, then the next one.
        t = clock::now();
        store.InsertCacheByte(i + 1, 0x42);
        firstInsert.push_back(Micro(clock::now() - t));
        t = clock::now();
        store.InsertCacheByte(i + 2, 0x42);
        insert.push_back(Micro(clock::now() - t));

        t = clock::now();
        store.DeleteCacheByte(i + 3);
        remove.push_back(Micro(clock::now() - t));

        // One more insert leaves the cache grown; moving away flushes it through a scratch file.
        store.InsertCacheByte(i + 4, 0x43);
        t = clock::now();
        store.FlushCache();
        flush.push_back(Micro(clock::now() - t));
    }
    return {Median(overwrite), Median(firstInsert), Median(insert), Median(remove), Median(flush)};
}

}  // namespace

int main(int argc, char** argv)
{
    const int repetitions = argc > 1 ? std::atoi(argv[1]) : 15;
    std::printf("median of %d edits at random places, microseconds\n", repetitions);
    std::printf("%-8s %10s %13s %12s %10s %19s\n", "payload", "overwrite", "first insert",
                "next insert", "delete", "flush after insert");
    for (std::int64_t mb : {1, 256}) {
        const TFigures f = Measure(mb << 20, repetitions);
        std::printf("%5lld MB %10.2f %13.2f %12.2f %10.2f %19.0f\n", static_cast<long long>(mb),
                    f.overwrite, f.firstInsert, f.insert, f.remove, f.flushAfterInsert);
    }
    return 0;
}
