#pragma once
// The data inspector's lines, without a widget: the bytes at the caret read as every common
// type in both byte orders, the byte in binary, the CP932 text up to a NUL, the offsets and
// the selection's length. A value whose bytes run past the data is empty.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct TInspectorInput {
    std::string Bytes;                          // from the caret on, up to 64 (fewer at the end)
    std::optional<std::int64_t> FileOffset;     // of the caret's byte in the model file
    std::optional<std::int64_t> PayloadOffset;  // within the owning chunk's payload
    std::int32_t SelLength = 0;                 // 0: no selection
};

struct TInspectorRow {
    std::string Name;
    std::string Little;  // the value, little endian where the order matters
    std::string Big;     // big endian; empty where the order does not matter
};

// Most bytes the text line reads.
inline constexpr std::int32_t InspectorTextBytes = 64;

std::vector<TInspectorRow> DataInspectorRows(const TInspectorInput& input);

// Texts at least as wide as any value of each column, '0' standing for the widest decimal
// digit and 'F' for the widest hexadecimal one: columns sized for them once never follow the
// bytes. The CP932 text is not among them; it is cut to the room there is.
struct TInspectorWidest {
    std::vector<std::string> Little;
    std::vector<std::string> Big;
};
TInspectorWidest DataInspectorWidest();

// The rows a value can be typed into: the whole and the floating-point numbers.
bool IsNumberRow(const std::string& name);

// The bytes of a value typed into a number row, in the row's byte order (big: big endian);
// none when it is no number of the row's type or does not fit it, and error says which.
// Floating-point values may use the point or the locale's decimal separator, NAN and INF.
std::optional<std::string> InspectorValueBytes(const std::string& name, const std::string& text,
                                               bool big, std::string& error);

// A binary floating-point value in the fewest digits that read back to it, with the
// locale's decimal separator; NAN, INF and -INF as the inspector lines print them.
std::string FormatShortest(double value, bool single);
