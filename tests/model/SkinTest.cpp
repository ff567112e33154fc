/*
 * Checks the soft and rigid skin chunks, whose length follows from counts inside the payload and
 * not from the stored size. Payloads are given as lists of 32-bit words. ReadSkin wraps them in an
 * oversized chunk with a sibling behind it, and the sibling's offset then tells how much was
 * consumed. Input that must run out of data goes through ReadRun without a sibling, because the
 * extra bytes could otherwise be read as payload.
 */
#include "TmdTestUtil.h"

#include <bit>
#include <vector>

using namespace tmdtest;
using tmdwrite::TTmdWriter;

namespace {

// A skin chunk whose stored size is generous, the payload given as words, then a sibling:
// where the sibling starts shows how many bytes the reader took.
TReadResult ReadSkin(std::uint32_t id, const std::vector<std::uint32_t>& words)
{
    return ReadRun(Bytes([&](TTmdWriter& w) {
        // The size claims 100 bytes more than are written. A reader that skipped to the stored end
        // would pass the sibling, so finding it proves that the position comes from the counts.
        w.ChunkHeader(id, 8 + 4 * static_cast<std::int32_t>(words.size()) + 100);
        for (std::uint32_t v : words)
            w.U32(v);
        w.ChunkHeader(0x8100, 8);
    }));
}

// Lets a weight stand in a list of words: the float's bits are kept, where a plain conversion
// would turn 0.25 into 0.
std::uint32_t Bits(float f)
{
    return std::bit_cast<std::uint32_t>(f);
}

}  // namespace

TEST(SoftSkinTrack, GroupsAndConsumedBytes)
{
    // Two bone indices, 3 and 7, then a total of 3 pairs. The groups follow, each with its own
    // count: one pair (5, 1.0), then two pairs, (6, 0.25) and (7, 0.75). 1 + 2 reaches the total
    // and ends the groups after 12 words, or 48 bytes.
    const TReadResult r =
        ReadSkin(0x341B, {2, 3, 7, 3, 1, 5, Bits(1.0f), 2, 6, Bits(0.25f), 7, Bits(0.75f)});
    ASSERT_EQ(r.Error, "");
    ASSERT_EQ(r.List->Count(), 2);
    auto* skin = dynamic_cast<TTmdSoftSkinTrack*>(r.List->Items(0));
    ASSERT_NE(skin, nullptr);
    EXPECT_EQ(r.List->Items(1)->Offset(), 8u + 48u + 8u);
    EXPECT_EQ(std::vector<std::int32_t>(skin->BoneIndices().begin(), skin->BoneIndices().end()),
              (std::vector<std::int32_t>{3, 7}));
    ASSERT_EQ(skin->WeightGroupCount(), 2);
    ASSERT_EQ(skin->WeightGroups(0).size(), 1u);
    EXPECT_EQ(skin->WeightGroups(0)[0].BoneIndex, 5);
    EXPECT_EQ(skin->WeightGroups(0)[0].Weight, 1.0f);
    ASSERT_EQ(skin->WeightGroups(1).size(), 2u);
    EXPECT_EQ(skin->WeightGroups(1)[1].BoneIndex, 7);
    EXPECT_EQ(skin->WeightGroups(1)[1].Weight, 0.75f);
    EXPECT_THROW(skin->WeightGroups(2), ERangeError);
    EXPECT_THROW(skin->WeightGroups(-1), ERangeError);
}

TEST(SoftSkinTrack, Shapes)
{
    // The total is checked between groups, not inside one: with total 2, a first group of 3 is
    // read whole. Empty groups add nothing to the sum, so groups of 0, 0 and 2 make three entries
    // for the same total. A pair takes 8 bytes, so 0x10000000 pairs reach 2^31 and fail the range
    // check, while 0x0FFFFFFF pass it and fail for lack of data.
    const struct {
        const char* name;
        std::vector<std::uint32_t> words;
        std::string error;
        std::vector<std::size_t> groupSizes;
        // Payload bytes up to the last group; rows that expect an error leave it at 0 and it is
        // not compared.
        std::uint32_t consumed;
    } cases[] = {
        {"no indices and no pairs", {0, 0}, "", {}, 8},
        {"a first group passing the total stays whole and ends the groups",
         {0, 2, 3, 1, 0, 2, 0, 3, 0},
         "",
         {3},
         36},
        {"groups without pairs are all kept, even beyond the total",
         {0, 2, 0, 0, 2, 1, 0, 2, 0},
         "",
         {0, 0, 2},
         36},
        {"negative total, with no indices", {0, 0xFFFFFFFF}, RangeErrorText, {}, 0},
        {"total whose group array passes 2^31 bytes", {0, 0x20000000}, RangeErrorText, {}, 0},
        {"negative index count", {0xFFFFFFFF}, RangeErrorText, {}, 0},
        {"negative pair count", {0, 1, 0xFFFFFFFF}, RangeErrorText, {}, 0},
        {"pair count whose group passes 2^31 bytes", {0, 1, 0x10000000}, RangeErrorText, {}, 0},
        {"more indices than the file holds", {50, 1, 2}, ReadErrorText, {}, 0},
        {"more pairs than the file holds", {0, 1, 0x0FFFFFFF}, ReadErrorText, {}, 0},
        {"groups cut short by the end of the file", {0, 5, 1, 1, 0}, ReadErrorText, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without the trailing room, so that short files really end.
        const TReadResult r =
            c.error.empty() ? ReadSkin(0x341B, c.words) : ReadRun(Bytes([&](TTmdWriter& w) {
                w.ChunkHeader(0x341B, 1000);
                for (std::uint32_t v : c.words)
                    w.U32(v);
            }));
        EXPECT_EQ(r.Error, c.error);
        if (!c.error.empty())
            continue;
        auto* skin = dynamic_cast<TTmdSoftSkinTrack*>(r.List->Items(0));
        ASSERT_NE(skin, nullptr);
        std::vector<std::size_t> sizes;
        for (std::int32_t g = 0; g < skin->WeightGroupCount(); ++g)
            sizes.push_back(skin->WeightGroups(g).size());
        EXPECT_EQ(sizes, c.groupSizes);
        EXPECT_EQ(r.List->Items(1)->Offset(), 8u + c.consumed + 8u);
    }
}

TEST(RigidSkinTrack, ListsAndConsumedBytes)
{
    const TReadResult r = ReadSkin(0x341A, {1, 9, 4, 0, 1, 1, 0xFFFFFFFF});
    ASSERT_EQ(r.Error, "");
    auto* rigid = dynamic_cast<TTmdRigidSkinTrack*>(r.List->Items(0));
    ASSERT_NE(rigid, nullptr);
    EXPECT_EQ(r.List->Items(1)->Offset(), 8u + 28u + 8u);
    EXPECT_EQ(std::vector<std::int32_t>(rigid->BoneIndices().begin(), rigid->BoneIndices().end()),
              std::vector<std::int32_t>{9});
    // An assignment of 0xFFFFFFFF comes back as -1 and is not rejected, although -1 is no position
    // in the index list.
    EXPECT_EQ(
        std::vector<std::int32_t>(rigid->BoneAssignments().begin(), rigid->BoneAssignments().end()),
        (std::vector<std::int32_t>{0, 1, 1, -1}));

    // Each of the two counts is made negative in turn: first the assignment count behind an empty
    // index list, then the index count itself.
    for (const auto& words :
         {std::vector<std::uint32_t>{0, 0x80000000}, std::vector<std::uint32_t>{0x80000000}}) {
        EXPECT_EQ(ReadSkin(0x341A, words).Error, RangeErrorText);
    }
    // Three assignments are declared and one is written, with no sibling whose bytes could fill
    // the gap.
    EXPECT_EQ(ReadRun(Bytes([](TTmdWriter& w) {
                  w.ChunkHeader(0x341A, 100).I32(0).I32(3).I32(1);
              })).Error,
              ReadErrorText);
}
