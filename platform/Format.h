#pragma once
// Text formatting with the directives the inspector lines use:
// "%d", "%.4x", "%.8x", "%.4f", "%s" and "%%".
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

using TFormatArg = std::variant<std::int32_t, std::uint32_t, float, std::string_view>;

// Fills fmt with args in order. A directive whose argument is missing or of the wrong
// kind raises Exception; so does an unknown directive.
std::string Format(std::string_view fmt, std::initializer_list<TFormatArg> args);

// The single pieces, also usable alone.
std::string FormatDecimal(std::int32_t value);
std::string FormatHex(std::uint32_t value, int minDigits);  // upper case, zero padded
// The upper-case hex digits of value, lowest first, for writers too hot for a string of
// their own; returns how many there are (1 to 8).
inline int HexDigitsReversed(std::uint32_t value, char (&hex)[8])
{
    int n = 0;
    do {
        hex[n++] = "0123456789ABCDEF"[value & 15];
        value >>= 4;
    } while (value != 0);
    return n;
}
// Fixed point with four decimals: exact halves away from zero, no "-" on a zero result,
// NAN / INF / -INF, the locale's decimal separator.
std::string FormatFixed4(float value);

// text with the ASCII capitals A-Z made small; every other byte as it is.
std::string AsciiLowerCase(std::string text);

// The decimal separator of LC_NUMERIC as it is now set (a UTF-8 string, usually "." or ",").
std::string DecimalSeparator();
