#pragma once
// Work over long arrays in one range per core: the conversions and checks of big meshes,
// and the first touch of fresh pages, spread over the machine. Short arrays stay on the
// caller's thread, so small models start no thread at all.
#include "Cores.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <system_error>
#include <thread>
#include <type_traits>
#include <span>
#include <vector>

// Calls part(begin, end) for consecutive ranges covering [0, count) and returns the results
// in range order. part must not throw. Each thread takes the next range left, so that one held
// up (on a busy machine) leaves its share to the others. A thread that cannot start leaves its
// ranges to the others.
template <class TPart> auto MapRanges(std::size_t count, TPart part)
{
    using TResult = decltype(part(std::size_t(), std::size_t()));
    static_assert(!std::is_same_v<TResult, bool>, "results are written from several threads");
    constexpr std::size_t MinPerRange = std::size_t(1) << 17;
    constexpr std::size_t RangesPerThread = 4;
    const std::size_t threadCount =
        count < 2 * MinPerRange ? 1
                                : std::clamp<std::size_t>(count / MinPerRange, 1, UsableCores());
    const std::size_t parts =
        threadCount == 1 ? 1 : std::min(count / MinPerRange, threadCount * RangesPerThread);
    std::vector<TResult> results(parts);
    std::atomic<std::size_t> next{0};
    const auto run = [&] {
        for (std::size_t i; (i = next++) < parts;)
            results[i] = part(count * i / parts, count * (i + 1) / parts);
    };
    std::vector<std::jthread> threads;
    threads.reserve(threadCount);
    for (std::size_t i = 1; i < threadCount; ++i) {
        try {
            threads.emplace_back(run);
        } catch (const std::system_error&) {
            break;
        }
    }
    run();
    threads.clear();  // joins
    return results;
}

// The index of the first element of items for which ok is false, or items.size().
template <class T, class TOk> std::size_t FirstFailing(std::span<const T> items, TOk ok)
{
    const std::vector<std::size_t> firsts =
        MapRanges(items.size(), [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i)
                if (!ok(items[i]))
                    return i;
            return items.size();
        });
    return *std::min_element(firsts.begin(), firsts.end());
}
