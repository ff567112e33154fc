#pragma once
// Work over long arrays in one range per core: the conversions and checks of big meshes,
// and the first touch of fresh pages, spread over the machine. Short arrays stay on the
// caller's thread, so small models start no thread at all.
#include "Cores.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <system_error>
#include <thread>
#include <type_traits>
#include <span>
#include <vector>

// Calls part(begin, end) for consecutive ranges covering [0, count) and returns the results
// in range order. part must not throw. A thread that cannot start leaves its range to this one.
template <class TPart> auto MapRanges(std::size_t count, TPart part)
{
    using TResult = decltype(part(std::size_t(), std::size_t()));
    static_assert(!std::is_same_v<TResult, bool>, "results are written from several threads");
    constexpr std::size_t MinPerRange = std::size_t(1) << 17;
    const std::size_t parts = count < 2 * MinPerRange
                                  ? 1
                                  : std::clamp<std::size_t>(count / MinPerRange, 1, UsableCores());
    std::vector<TResult> results(parts);
    std::vector<std::jthread> threads;
    threads.reserve(parts);
    const auto run = [&](std::size_t i) {
        results[i] = part(count * i / parts, count * (i + 1) / parts);
    };
    for (std::size_t i = 1; i < parts; ++i) {
        try {
            threads.emplace_back(run, i);
        } catch (const std::system_error&) {
            run(i);
        }
    }
    run(0);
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
