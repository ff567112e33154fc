#pragma once
// Colour bands over byte indices, without a widget: the hex view's host hands in sorted
// runs (each a band number, or none, up to the next run's start); the view asks for the
// band of each byte it draws and for the edges of an outlined range.
#include <cstdint>
#include <string>
#include <vector>

// A band number is 2 * depth for a header, 2 * depth + 1 for a payload.
inline constexpr std::int32_t NoBand = -1;
inline std::int32_t HeaderBand(std::int32_t depth)
{
    return 2 * depth;
}
inline std::int32_t PayloadBand(std::int32_t depth)
{
    return 2 * depth + 1;
}

class TOrnByteBands {
public:
    TOrnByteBands() = default;
    // starts ascending; bands[i] holds from starts[i] up to starts[i + 1] (the last to the
    // end). Bytes before the first start have no band.
    TOrnByteBands(std::vector<std::int64_t> starts, std::vector<std::int32_t> bands);

    // The band of a byte, or NoBand: a binary search over the runs.
    std::int32_t BandAt(std::int64_t index) const;
    // The number of the run holding a byte, -1 before the first run.
    std::int64_t RunAt(std::int64_t index) const;
    bool Empty() const { return FStarts.empty(); }
    std::size_t RunCount() const { return FStarts.size(); }

private:
    std::vector<std::int64_t> FStarts;
    std::vector<std::int32_t> FBands;
};

// Background colour of a band as 0x00BBGGRR (the colour type of the hex view): a hue per
// depth, six hues in turn; a header in a deeper shade than the payload of the same depth.
std::int32_t BandColor(std::int32_t band);

// Which edges of byte index's hex cell the outline of [first, last] draws, in a grid of
// 16 bytes per row. All false for a byte outside the range.
struct TOrnOutlineEdges {
    bool Left = false, Top = false, Right = false, Bottom = false;
    bool operator==(const TOrnOutlineEdges&) const = default;
};
TOrnOutlineEdges OutlineEdges(std::int64_t index, std::int64_t first, std::int64_t last);

// The offset column's text for a row's first byte shown at file offset offset: upper-case
// hex, at least 7 digits, then ":".
std::string OffsetTextAt(std::int64_t offset);
