// Search in the hex view's byte store against the plain loops over the same bytes in memory,
// as ratios of speed measured round by round in one run:
//  - an 8-byte hex pattern that is not there, forward and backward, against one memmem;
//  - a float32 value within a tolerance that nothing matches, against a plain C loop.
// The store holds a 1 GiB vertex-heavy model (floats, as a person searches them).
// Run: search_bench [folder for its files] [MiB, default 1024]. Exit status 1 when a target
// (at least 0.9x the plain loop's speed at the median) is missed.
#include "BenchSupport.h"
#include "OrnByteStore.h"
#include "OrnSearch.h"
#include "Streams.h"
#include "TmdWriter.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using bench::Median;
using bench::Seconds;

// Forward: the first start whose float lies within tolerance, as a person would write it.
std::int64_t PlainFloatLoop(const std::uint8_t* data, std::int64_t size, float value,
                            float tolerance)
{
    for (std::int64_t i = 0; i + 4 <= size; ++i) {
        float f;
        std::memcpy(&f, data + i, 4);
        if (std::fabs(f - value) <= tolerance)
            return i;
    }
    return -1;
}

void Report(const char* what, const std::vector<double>& ratios, double gbPerSecond, bool& missed)
{
    const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
    const bool met = Median(ratios) >= 0.9;
    missed |= !met;
    std::printf(
        "  %-34s %6.2f GB/s = %.2fx the plain loop (median; rounds %.2f..%.2f)  "
        "target >= 0.9x  %s\n",
        what, gbPerSecond, Median(ratios), *low, *high, met ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char** argv)
{
    const std::filesystem::path folder =
        argc > 1 ? argv[1] : std::filesystem::temp_directory_path();
    const std::int64_t mib = argc > 2 ? std::atoll(argv[2]) : 1024;
    const std::string model = (folder / "search_bench.TMD").string();
    tmdwrite::WriteFile(model, [&](tmdwrite::TTmdWriter& w) {
        w.Header();
        tmdwrite::WriteVertexHeavyModel(w, mib << 20);
    });
    TOrnByteStore store;
    {
        TFileStream file(model);
        store.LoadFromStream(file, file.Size());
    }
    const std::int64_t size = store.FileSize();
    // The same bytes in this process's memory, for the plain loops.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    {
        TFileStream file(model);
        file.ReadBuffer(bytes.data(), size);
    }
    std::filesystem::remove(model);
    const double gb = double(size) / 1e9;
    std::printf("search in the byte store, %.0f MiB, 9 rounds alternating with the plain loop\n",
                double(size) / (1 << 20));

    TOrnSearchQuery hex, value;
    std::string error;
    ParseSearchQuery(skHexBytes, "DE AD BE EF 01 02 03 04", "", hex, error);
    ParseSearchQuery(skFloat32, "1e30", "0.5", value, error);
    std::vector<double> forward, backward, floats, forwardRatio, backwardRatio, floatRatio;
    std::int64_t hits = 0;
    for (int round = 0; round < 9; ++round) {
        // A reader per search, as the window makes one: its mapping is part of the time.
        const double plain = Seconds([&] {
            hits += ::memmem(bytes.data(), bytes.size(), hex.Pattern.data(), 8) != nullptr;
        });
        forward.push_back(Seconds([&] {
            hits += SearchForward(StoreReader(store), {0, size}, 0, hex) >= 0;
        }));
        backward.push_back(Seconds([&] {
            hits += SearchBackward(StoreReader(store), {0, size}, size, hex) >= 0;
        }));
        const double plainFloat = Seconds(
            [&] { hits += PlainFloatLoop(bytes.data(), size, value.Value, value.Tolerance) >= 0; });
        floats.push_back(Seconds([&] {
            hits += SearchForward(StoreReader(store), {0, size}, 0, value) >= 0;
        }));
        forwardRatio.push_back(plain / forward.back());
        backwardRatio.push_back(plain / backward.back());
        floatRatio.push_back(plainFloat / floats.back());
    }
    if (hits != 0)
        std::printf("  error: %lld searches found what is not there\n",
                    static_cast<long long>(hits));
    bool missed = hits != 0;
    Report("8 bytes forward, against memmem", forwardRatio, gb / Median(forward), missed);
    Report("8 bytes backward, against memmem", backwardRatio, gb / Median(backward), missed);
    Report("float32 within 0.5, against a loop", floatRatio, gb / Median(floats), missed);
    return missed ? 1 : 0;
}
