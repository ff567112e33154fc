#pragma once
// Small pure pieces of the hex view's editing.
#include <cstdint>
#include <utility>

// '0'..'9' -> 0..9, 'A'..'F' and 'a'..'f' -> 10..15, anything else 255.
std::uint8_t HexDigitValue(char32_t c);

// The two byte indices smaller first.
inline std::pair<std::int32_t, std::int32_t> OrderPair(std::int32_t a, std::int32_t b)
{
    return a <= b ? std::pair{a, b} : std::pair{b, a};
}

// Bytes a paste takes: the clipboard text's length, but never more than the raw block holds.
std::int32_t PasteCount(std::int64_t textLength, std::int64_t blockSize);
