// Colour bands and the outline over byte indices, from tables.
#include "OrnByteBands.h"

#include <gtest/gtest.h>

namespace {

TEST(ByteBands, BandOfEachByteFromItsRun)
{
    const TOrnByteBands bands({25, 33, 100, 108, 120}, {HeaderBand(0), PayloadBand(0),
                                                        HeaderBand(1), PayloadBand(1), NoBand});
    const std::vector<std::pair<std::int64_t, std::int32_t>> cases = {
        {0, NoBand}, {24, NoBand}, {25, 0},  {32, 0},  {33, 1},       {99, 1},
        {100, 2},    {107, 2},     {108, 3}, {119, 3}, {120, NoBand}, {1 << 30, NoBand}};
    for (const auto& [index, band] : cases)
        EXPECT_EQ(bands.BandAt(index), band) << index;
    EXPECT_EQ(TOrnByteBands().BandAt(5), NoBand);
}

TEST(ByteBands, HeadersAndPayloadsAndDepthsDiffer)
{
    for (std::int32_t depth = 0; depth < 6; ++depth) {
        EXPECT_NE(BandColor(HeaderBand(depth)), BandColor(PayloadBand(depth)));
        EXPECT_NE(BandColor(PayloadBand(depth)), BandColor(PayloadBand(depth + 1)));
        EXPECT_NE(BandColor(PayloadBand(depth)), 0xFFFFFF);  // never the plain background
    }
    EXPECT_EQ(BandColor(PayloadBand(0)), BandColor(PayloadBand(6)));  // six hues in turn
}

TEST(ByteBands, OutlineEdgesOfARange)
{
    // Bytes 5..37: row 0 from column 5, row 1 whole, row 2 up to column 5.
    struct TCase {
        std::int64_t Index;
        TOrnOutlineEdges Edges;  // left, top, right, bottom
    };
    const std::vector<TCase> cases = {
        {4, {}},
        {5, {true, true, false, false}},
        {15, {false, true, true, false}},
        {16, {true, true, false, false}},  // below byte 0, which is outside
        {21, {false, false, false, false}},
        {31, {false, false, true, true}},  // byte 47 below is outside
        {32, {true, false, false, true}},
        {37, {false, false, true, true}},
        {26, {false, false, false, true}},  // byte 42 below is outside
        {38, {}},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(OutlineEdges(c.Index, 5, 37), c.Edges) << c.Index;
    EXPECT_EQ(OutlineEdges(7, 7, 7), (TOrnOutlineEdges{true, true, true, true}));
}

TEST(ByteBands, OffsetTexts)
{
    EXPECT_EQ(OffsetTextAt(0), "0000000:");
    EXPECT_EQ(OffsetTextAt(0x21), "0000021:");
    EXPECT_EQ(OffsetTextAt(0x10000000), "10000000:");
}

}  // namespace
