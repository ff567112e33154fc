/*
 * Converts a typed hex digit to its value and limits the length of a paste.
 */
#include "OrnEditOps.h"

#include <algorithm>

std::uint8_t HexDigitValue(char32_t c)
{
    if (c >= U'0' && c <= U'9')
        return static_cast<std::uint8_t>(c - U'0');
    if (c >= U'A' && c <= U'F')
        return static_cast<std::uint8_t>(c - U'A' + 10);
    if (c >= U'a' && c <= U'f')
        return static_cast<std::uint8_t>(c - U'a' + 10);
    return 255;
}

std::int32_t PasteCount(std::int64_t textLength, std::int64_t blockSize)
{
    // Text length 10 and block size 6 give 6; a negative size gives 0.
    const std::int64_t n = std::min(textLength, blockSize);
    return n <= 0 ? 0 : static_cast<std::int32_t>(std::min<std::int64_t>(n, INT32_MAX));
}
