#include "DataInspector.h"

#include "Format.h"
#include "TextCodec.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace {

// The n bytes at the caret as an unsigned number in either order; none past the data.
std::optional<std::uint64_t> Raw(const std::string& bytes, std::size_t n, bool big)
{
    if (bytes.size() < n)
        return std::nullopt;
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const auto b = static_cast<std::uint8_t>(bytes[big ? i : n - 1 - i]);
        v = v << 8 | b;
    }
    return v;
}

std::string Signed(std::optional<std::uint64_t> raw, std::size_t n)
{
    if (!raw)
        return {};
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

}  // namespace

std::string FormatShortest(double value, bool single)
{
    if (std::isnan(value))
        return "NAN";
    if (std::isinf(value))
        return value < 0 ? "-INF" : "INF";
    char text[64];
    const auto result = single ? std::to_chars(text, text + sizeof text, static_cast<float>(value))
                               : std::to_chars(text, text + sizeof text, value);
    std::string out(text, result.ptr);
    const auto dot = out.find('.');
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
