#include "DataInspector.h"

#include "Format.h"
#include "TextCodec.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// The n bytes at the caret as an unsigned number in either order; none past the data.
std::optional<std::uint64_t> Raw(const std::string& bytes, std::size_t n, bool big)
{
    if (bytes.size() < n)
        return std::nullopt;
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // Takes the most significant byte first in either order. The bytes 01 02 give 0x0201 = 513
        // as little endian and 0x0102 = 258 as big endian. n may be at most 8, or the top bytes
        // would be shifted out.
        const auto b = static_cast<std::uint8_t>(bytes[big ? i : n - 1 - i]);
        v = v << 8 | b;
    }
    return v;
}

std::string Signed(std::optional<std::uint64_t> raw, std::size_t n)
{
    if (!raw)
        return {};
    // Moves the value's sign bit up to bit 63, so that the signed shift back copies it downwards.
    // One byte FF is shifted by 56 and returns as -1; for 8 bytes the shift is 0.
    const unsigned shift = unsigned(64 - 8 * n);
    const auto v = static_cast<std::int64_t>(*raw << shift) >> shift;
    return std::to_string(v);
}

std::string Unsigned(std::optional<std::uint64_t> raw)
{
    return raw ? std::to_string(*raw) : std::string();
}

std::string Float32(std::optional<std::uint64_t> raw)
{
    if (!raw)
        return {};
    const auto bits = static_cast<std::uint32_t>(*raw);
    float f;
    // Copies the bit pattern; a cast would convert the integer's value instead.
    std::memcpy(&f, &bits, 4);
    return FormatShortest(f, true);
}

std::string Float64(std::optional<std::uint64_t> raw)
{
    if (!raw)
        return {};
    double d;
    std::memcpy(&d, &*raw, 8);
    return FormatShortest(d, false);
}

std::string Offset(std::optional<std::int64_t> offset)
{
    if (!offset)
        return {};
    return FormatHex(static_cast<std::uint32_t>(*offset), 8) + " (" + std::to_string(*offset) + ")";
}

struct TNumberRow {
    const char* Name;
    std::size_t Bytes;
    bool Signed;
    bool Float;
};

const TNumberRow NumberRows[] = {
    {"int8", 1, true, false},    {"uint8", 1, false, false},  {"int16", 2, true, false},
    {"uint16", 2, false, false}, {"int32", 4, true, false},   {"uint32", 4, false, false},
    {"int64", 8, true, false},   {"uint64", 8, false, false}, {"float32", 4, true, true},
    {"float64", 8, true, true},
};

const TNumberRow* NumberRowNamed(const std::string& name)
{
    for (const TNumberRow& row : NumberRows)
        if (name == row.Name)
            return &row;
    return nullptr;
}

// A whole number in its row's range as its bits; the text is a plain decimal number.
std::optional<std::uint64_t> WholeBits(const TNumberRow& row, std::string_view text, bool& fits)
{
    const unsigned bits = unsigned(8 * row.Bytes);
    const char* end = text.data() + text.size();
    if (!text.empty() && text[0] == '-') {
        std::int64_t v = 0;
        const auto [p, ec] = std::from_chars(text.data(), end, v);
        if (p != end || (ec != std::errc() && ec != std::errc::result_out_of_range))
            return std::nullopt;
        const std::int64_t least = bits == 64 ? INT64_MIN : -(std::int64_t(1) << (bits - 1));
        // "-0" is zero, which every row holds.
        fits = ec == std::errc() && (v == 0 || (row.Signed && v >= least));
        return static_cast<std::uint64_t>(v);
    }
    std::uint64_t v = 0;
    const auto [p, ec] = std::from_chars(text.data(), end, v);
    if (p != end || (ec != std::errc() && ec != std::errc::result_out_of_range))
        return std::nullopt;
    const unsigned room = row.Signed ? bits - 1 : bits;
    fits = ec == std::errc() && (room == 64 || v < (std::uint64_t(1) << room));
    return v;
}

// Whether a decimal number that reads as out of range lies below one in size: then it was too
// small to be held, not too large. The exponent saturates, so no text can wrap it around.
bool BelowOne(std::string_view text)
{
    std::size_t i = text.find_first_not_of("+-");
    std::int64_t place = -1;  // the power of ten of the first digit that is not zero
    bool before = true, seen = false;
    for (; i < text.size() && text[i] != 'e' && text[i] != 'E'; ++i) {
        if (text[i] == '.') {
            before = false;
        } else if (!seen && text[i] != '0') {
            seen = true;
            place = before ? 0 : place;
        } else if (seen && before) {
            ++place;
        } else if (!seen && !before) {
            --place;
        }
    }
    std::int64_t exponent = 0;
    if (i + 1 < text.size()) {
        const std::string_view e = text.substr(text[i + 1] == '+' ? i + 2 : i + 1);
        const auto [p, ec] = std::from_chars(e.data(), e.data() + e.size(), exponent);
        if (ec == std::errc::result_out_of_range)
            exponent = e.front() == '-' ? INT64_MIN / 2 : INT64_MAX / 2;
    }
    return place + exponent < 0;
}

std::optional<std::uint64_t> FloatBits(const TNumberRow& row, std::string text, bool& fits,
                                       bool& tooSmall)
{
    fits = true;
    tooSmall = false;
    double v = 0;
    if (text == "NAN") {
        v = std::numeric_limits<double>::quiet_NaN();
    } else if (text == "INF" || text == "-INF") {
        v = text[0] == '-' ? -HUGE_VAL : HUGE_VAL;
    } else {
        if (const std::string sep = DecimalSeparator(); sep != ".")
            if (const auto at = text.find(sep); at != std::string::npos)
                text.replace(at, sep.size(), ".");
        // Read in the row's own precision: no second rounding from double to float.
        const char* end = text.data() + text.size();
        float single = 0;
        const auto [p, ec] = row.Bytes == 4 ? std::from_chars(text.data(), end, single)
                                            : std::from_chars(text.data(), end, v);
        if (p != end || text.empty() || (ec != std::errc() && ec != std::errc::result_out_of_range))
            return std::nullopt;
        fits = ec == std::errc();
        tooSmall = !fits && BelowOne(text);
        if (row.Bytes == 4)
            v = single;
    }
    if (row.Bytes == 8) {
        std::uint64_t out;
        std::memcpy(&out, &v, 8);
        return out;
    }
    const auto f = static_cast<float>(v);
    std::uint32_t out;
    std::memcpy(&out, &f, 4);
    return out;
}

// Typed text as an error repeats it: its first 32 characters, so a long paste stays readable.
std::string Echo(const std::string& text)
{
    std::size_t at = 0;
    for (int n = 0; n < 32 && at < text.size(); ++n)
        do
            ++at;
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80);
    return at < text.size() ? text.substr(0, at) + "…" : text;
}

std::string RangeOf(const TNumberRow& row)
{
    if (row.Float)
        return row.Bytes == 4 ? "±3.4028235e38" : "±1.7976931348623157e308";
    const unsigned bits = unsigned(8 * row.Bytes);
    if (!row.Signed)
        return "0〜" + std::to_string(bits == 64 ? UINT64_MAX : (std::uint64_t(1) << bits) - 1);
    const std::int64_t most = bits == 64 ? INT64_MAX : (std::int64_t(1) << (bits - 1)) - 1;
    return std::to_string(-most - 1) + "〜" + std::to_string(most);
}

}  // namespace

bool IsNumberRow(const std::string& name)
{
    return NumberRowNamed(name) != nullptr;
}

std::optional<std::string> InspectorValueBytes(const std::string& name, const std::string& text,
                                               bool big, std::string& error)
{
    const TNumberRow* row = NumberRowNamed(name);
    if (!row)
        return std::nullopt;
    std::string_view value(text);
    while (!value.empty() && value.front() == ' ')
        value.remove_prefix(1);
    while (!value.empty() && value.back() == ' ')
        value.remove_suffix(1);
    // One sign at most: "+-5" is no number.
    if (value.size() > 1 && value.front() == '+' && value[1] != '-')
        value.remove_prefix(1);
    bool fits = false, tooSmall = false;
    const std::optional<std::uint64_t> bits =
        row->Float ? FloatBits(*row, std::string(value), fits, tooSmall)
                   : WholeBits(*row, value, fits);
    if (!bits) {
        error = "「" + Echo(text) + "」は " + name + " の値ではありません";
        return std::nullopt;
    }
    // Values that round are written as the nearest one the row holds; a value that would
    // round to zero is refused, as nothing of it would be kept.
    if (tooSmall) {
        error = Echo(text) + " は " + name + " には小さすぎて 0 になります (最小 ±" +
                (row->Bytes == 4 ? "1e-45" : "5e-324") + ")";
        return std::nullopt;
    }
    if (!fits) {
        error = Echo(text) + " は " + name + " に収まりません (" + RangeOf(*row) + ")";
        return std::nullopt;
    }
    std::string bytes(row->Bytes, '\0');
    for (std::size_t i = 0; i < row->Bytes; ++i)
        bytes[big ? row->Bytes - 1 - i : i] = static_cast<char>(*bits >> (8 * i) & 0xFF);
    return bytes;
}

std::string FormatShortest(double value, bool single)
{
    // NaN and infinity are handled first, since to_chars would spell them its own way.
    if (std::isnan(value))
        return "NAN";
    if (std::isinf(value))
        return value < 0 ? "-INF" : "INF";
    char text[64];
    // The overload decides how many digits are needed: the float nearest 0.1 prints as 0.1, but
    // the same value as a double would print as 0.10000000149011612.
    const auto result = single ? std::to_chars(text, text + sizeof text, static_cast<float>(value))
                               : std::to_chars(text, text + sizeof text, value);
    // to_chars writes no terminating NUL, so the end comes from the returned pointer.
    std::string out(text, result.ptr);
    const auto dot = out.find('.');
    // to_chars ignores the locale and always writes a point, so the separator is put in
    // afterwards. Whole numbers may have none.
    if (dot != std::string::npos)
        out.replace(dot, 1, DecimalSeparator());
    return out;
}

std::vector<TInspectorRow> DataInspectorRows(const TInspectorInput& input)
{
    const std::string& b = input.Bytes;
    std::vector<TInspectorRow> rows;
    auto both = [&](const char* name, auto&& show, std::size_t n) {
        rows.push_back({name, show(Raw(b, n, false)), show(Raw(b, n, true))});
    };
    for (const std::size_t n : {1, 2, 4, 8}) {
        const std::string bits = std::to_string(8 * n);
        rows.push_back({"int" + bits, Signed(Raw(b, n, false), n), Signed(Raw(b, n, true), n)});
        rows.push_back({"uint" + bits, Unsigned(Raw(b, n, false)), Unsigned(Raw(b, n, true))});
    }
    both("float32", Float32, 4);
    both("float64", Float64, 8);

    std::string binary;
    // Highest bit first, so a byte of 05 reads 00000101. With no byte at the caret the cell stays
    // empty.
    if (!b.empty())
        for (int bit = 7; bit >= 0; --bit)
            binary += (static_cast<std::uint8_t>(b[0]) >> bit & 1) ? '1' : '0';
    rows.push_back({"2進", binary, {}});
    rows.push_back(
        {"CP932", CP932DisplayText(std::string_view(b).substr(0, InspectorTextBytes)), {}});
    rows.push_back({"ファイル上の位置", Offset(input.FileOffset), {}});
    rows.push_back({"ペイロード内の位置", Offset(input.PayloadOffset), {}});
    rows.push_back(
        {"選択の長さ", input.SelLength > 0 ? std::to_string(input.SelLength) : std::string(), {}});
    return rows;
}

TInspectorWidest DataInspectorWidest()
{
    // Integers: the most digits with a sign. Floats in their shortest round trip: at most 9
    // significant digits (float32) or 17 (float64) in the exponent form, or the plain form
    // where that is no longer (a whole number, or a fraction from 0.000 on). Offsets and
    // lengths stay below 2 GiB.
    const std::string point = DecimalSeparator();
    const std::vector<std::string> both = {
        "-0000000000000000000",
        "00000000000000000000",
        "-0" + point + "00000000e+00",
        "-0" + point + "00000000e-00",
        "-00000000000000",
        "-0" + point + "000000000000",
        "-0" + point + "0000000000000000e+000",
        "-0" + point + "0000000000000000e-000",
        "-0000000000000000000000",
        "-0" + point + "00000000000000000000",
        "NAN",
        "-INF",
    };
    TInspectorWidest widest{both, both};
    for (const char* single : {"00000000", "FFFFFFFF (0000000000)"})
        widest.Little.emplace_back(single);
    return widest;
}
