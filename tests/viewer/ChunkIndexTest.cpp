// The byte-to-chunk index: which chunk owns a byte, from tables of small files and against a
// plain walk over every chunk on random trees with overlapping and overrunning chunks.
#include "ChunkIndex.h"
#include "LoadModelBytes.h"
#include "TmdWriter.h"

#include <gtest/gtest.h>

#include <random>

using namespace tmdwrite;

namespace {

struct TCase {
    std::int64_t Offset;
    std::int32_t Span;  // -1: no chunk
    std::int32_t Band;
};

void ExpectCases(const TChunkIndex& index, const std::vector<TCase>& cases)
{
    for (const TCase& c : cases) {
        EXPECT_EQ(index.Find(c.Offset), c.Span) << "offset " << c.Offset;
        EXPECT_EQ(index.Bands()->BandAt(c.Offset), c.Band) << "offset " << c.Offset;
    }
}

TEST(ChunkIndex, NestedChunksOwnTheirHeadersAndPayloads)
{
    // MAIN at 25 { NOTEBLOCK at 33 { STARTOBJECTID at 41 } CAMERA at 53 with 3 bytes }, end 64.
    TTmd tmd;
    LoadModelBytes(tmd, Bytes([](TTmdWriter& w) {
                       w.Header()
                           .Begin(ID_MAIN)
                           .Begin(ID_NOTEBLOCK)
                           .Number(ID_STARTOBJECTID, 7)
                           .End()
                           .Chunk(ID_CAMERA, "abc")
                           .End();
                   }));
    const TChunkIndex index(tmd.Chunks());
    ASSERT_EQ(index.Spans().size(), 4u);
    ExpectCases(index, {{0, -1, NoBand},
                        {24, -1, NoBand},
                        {25, 0, HeaderBand(0)},
                        {32, 0, HeaderBand(0)},
                        {33, 1, HeaderBand(1)},
                        {40, 1, HeaderBand(1)},
                        {41, 2, HeaderBand(2)},
                        {49, 2, PayloadBand(2)},
                        {52, 2, PayloadBand(2)},
                        {53, 3, HeaderBand(1)},
                        {61, 3, PayloadBand(1)},
                        {63, 3, PayloadBand(1)},
                        {64, -1, NoBand}});
    EXPECT_EQ(index.PathOf(2), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(index.PathOf(3), (std::vector<int>{0, 1}));
    EXPECT_EQ(index.Spans()[3].Chunk, tmd.Chunks().Items(0)->Children().Items(1));
}

TEST(ChunkIndex, OverlappingSiblingsGoToTheLaterAndEmptyChunksOwnTheirHeader)
{
    // A number chunk that claims 20 bytes but reads 4: its sibling starts inside its range.
    // MAIN 25 { N1 33 (claims to 53, read to 45), N2 45 (payload 53..56), NOTEBLOCK of size 8 at 57 }.
    TTmd tmd;
    LoadModelBytes(tmd, Bytes([](TTmdWriter& w) {
                       w.Header()
                           .Begin(ID_MAIN)
                           .ChunkHeader(ID_STARTOBJECTID, 20)
                           .I32(1)
                           .Number(ID_STARTOBJECTID, 2)
                           .Chunk(ID_NOTEBLOCK)
                           .End();
                   }));
    const TChunkIndex index(tmd.Chunks());
    ASSERT_EQ(index.Spans().size(), 4u);
    ExpectCases(index, {{41, 1, PayloadBand(1)},
                        {44, 1, PayloadBand(1)},
                        {45, 2, HeaderBand(1)},
                        {52, 2, HeaderBand(1)},
                        {53, 2, PayloadBand(1)},
                        {56, 2, PayloadBand(1)},
                        {57, 3, HeaderBand(1)},
                        {64, 3, HeaderBand(1)},
                        {65, -1, NoBand}});
}

// A random tree: containers, value chunks that claim more than they read, skip chunks of
// any size and containers that claim less than their children take.
std::string RandomModel(std::mt19937& random)
{
    return Bytes([&](TTmdWriter& w) {
        w.Header();
        int open = 0;
        for (int step = 0; step < 60; ++step) {
            switch (random() % 6) {
            case 0:
                if (open < 12) {
                    w.Begin(random() % 2 ? ID_NOTEBLOCK : ID_PROPERTYBLOCK);
                    ++open;
                }
                break;
            case 1:
                if (open > 0) {
                    w.End();
                    --open;
                }
                break;
            case 2: w.Number(ID_STARTOBJECTID, std::int32_t(random())); break;
            case 3: w.ChunkHeader(ID_STARTOBJECTID, 12 + std::int32_t(random() % 40)).I32(5); break;
            case 4: w.Chunk(ID_CAMERA, std::string(random() % 30, 'x')); break;
            case 5:
                w.BeginSized(ID_NOTEBLOCK, 8 + std::int32_t(random() % 20))
                    .Number(ID_STARTOBJECTID, 1)
                    .End();
                break;
            }
        }
        while (open-- > 0)
            w.End();
    });
}

TEST(ChunkIndex, AgreesWithAPlainWalkOnRandomTrees)
{
    std::mt19937 random(11);
    int loaded = 0;
    for (int tree = 0; tree < 200; ++tree) {
        const std::string bytes = RandomModel(random);
        TTmd tmd;
        try {
            LoadModelBytes(tmd, bytes);
        } catch (const std::exception&) {
            continue;  // a chunk reached past the end: nothing to index
        }
        ++loaded;
        const TChunkIndex index(tmd.Chunks());
        for (std::int64_t offset = 0; offset < std::int64_t(bytes.size()) + 64; ++offset)
            ASSERT_EQ(index.Find(offset), FindChunkByWalk(index.Spans(), offset))
                << "tree " << tree << " offset " << offset;
    }
    EXPECT_GT(loaded, 100);
}

}  // namespace
