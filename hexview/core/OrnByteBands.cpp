/*
 * Finds the colour band of a byte by its index, and supplies the band's colour, the outline edges
 * and the offset text for drawing. The run lookup feeds the band lookup, whose result can go
 * straight to the colour function; NoBand passes through as -1, meaning no colour.
 */
#include "OrnByteBands.h"

#include <algorithm>
#include <array>
#include <cstdio>

TOrnByteBands::TOrnByteBands(std::vector<std::int64_t> starts, std::vector<std::int32_t> bands)
    : FStarts(std::move(starts)), FBands(std::move(bands))
{
    // Pads missing bands with NoBand and drops surplus ones, so every run number is a valid index
    // into FBands.
    FBands.resize(FStarts.size(), NoBand);
}

std::int64_t TOrnByteBands::RunAt(std::int64_t index) const
{
    // Finds the first start beyond index and steps back one. With starts 16 and 64, index 16 gives
    // run 0 and index 5 gives -1. Among equal starts the last wins.
    return std::upper_bound(FStarts.begin(), FStarts.end(), index) - FStarts.begin() - 1;
}

std::int32_t TOrnByteBands::BandAt(std::int64_t index) const
{
    const std::int64_t run = RunAt(index);
    return run < 0 ? NoBand : FBands[static_cast<std::size_t>(run)];
}

std::int32_t BandColor(std::int32_t band)
{
    if (band < 0)
        return -1;
    // Light tints that keep black text readable: blue, green, orange, violet, teal, rose.
    struct TRgb {
        int R, G, B;
    };
    static constexpr std::array<TRgb, 6> Payload = {{{222, 235, 255},
                                                     {224, 245, 222},
                                                     {255, 236, 214},
                                                     {238, 228, 255},
                                                     {214, 245, 242},
                                                     {255, 226, 236}}};
    static constexpr std::array<TRgb, 6> Header = {{{160, 195, 250},
                                                    {165, 220, 160},
                                                    {250, 195, 140},
                                                    {200, 180, 245},
                                                    {140, 215, 208},
                                                    {245, 170, 195}}};
    // Bands 2n and 2n + 1 share a hue. Band 13 gives 6 % 6 = 0 and is odd, so it takes the first
    // payload tint.
    const std::size_t hue = static_cast<std::size_t>(band / 2) % Payload.size();
    const TRgb c = (band % 2 == 0) ? Header[hue] : Payload[hue];
    return c.R | (c.G << 8) | (c.B << 16);
}

TOrnOutlineEdges OutlineEdges(std::int64_t index, std::int64_t first, std::int64_t last)
{
    auto inside = [&](std::int64_t i) { return i >= first && i <= last; };
    if (!inside(index))
        return {};
    const std::int64_t col = index % 16;
    TOrnOutlineEdges edges;
    // Row ends close the outline even when the range continues: for 5 to 20, byte 15 gets a right
    // edge and byte 16 a left one.
    edges.Left = col == 0 || !inside(index - 1);
    edges.Right = col == 15 || !inside(index + 1);
    edges.Top = !inside(index - 16);
    edges.Bottom = !inside(index + 16);
    return edges;
}

std::string OffsetTextAt(std::int64_t offset)
{
    char text[32];
    // Seven digits is a minimum: 0x1234 gives "0001234:", and a full 16-digit value still fits the
    // buffer.
    std::snprintf(text, sizeof text, "%07llX:", static_cast<unsigned long long>(offset));
    return text;
}
