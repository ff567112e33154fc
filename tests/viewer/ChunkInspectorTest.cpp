// The lines of the chunk inspector, from models made with the synthetic writer.
#include "ChunkInspector.h"

#include "LoadModelBytes.h"
#include "TmdWriter.h"
#include "zeltmdlib.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

using namespace tmdwrite;
using TLines = std::vector<std::string>;

namespace {

// The fourth row holds three different numbers, so a row or column printed out of place shows in
// the expected text.
const TMatrix43 Identity123 = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 2, 3}}};

}  // namespace

TEST(ChunkInspector, HeaderLinesShowIdOffsetAndSizeInHex)
{
    TTmd tmd;
    LoadModelBytes(tmd, Bytes([](TTmdWriter& w) {
                       w.Header();
                       w.Chunk(ID_CAMERA, std::string(0x58, 'x'));  // size 0x60, first chunk at 25
                       w.Chunk(0x80000001u);                        // top bit set, empty payload
                       w.ChunkHeader(0, 4);                         // size below 8
                       w.ChunkHeader(ID_CAMERA, -1);
                   }));
    ASSERT_EQ(tmd.Chunks().Count(), 4);
    // Offset is where the payload starts, 8 bytes past the start of the chunk: 25 + 8 = 33 = 0x21.
    // The first chunk ends at 25 + 0x60 = 121, so the second payload starts at 129 = 0x81, and the
    // next two follow 8 bytes apart because just headers are written. Size is printed as stored,
    // so -1 appears as FFFFFFFF. Ids take at least four digits, and an empty line closes the
    // header.
    const TLines want[] = {
        {"ChunkID: 3A00", "Offset: 00000021", "Size: 00000060", ""},
        {"ChunkID: 80000001", "Offset: 00000081", "Size: 00000008", ""},
        {"ChunkID: 0000", "Offset: 00000089", "Size: 00000004", ""},
        {"ChunkID: 3A00", "Offset: 00000091", "Size: FFFFFFFF", ""},
    };
    for (int i = 0; i < 4; ++i) {
        const TTmdChunk& chunk = *tmd.Chunks().Items(i);
        EXPECT_EQ(ChunkHeaderLines(chunk), want[i]) << i;
        EXPECT_TRUE(ChunkDecodedLines(chunk).empty()) << i;
        EXPECT_EQ(ChunkInspectorLines(chunk), want[i]) << i;
    }
}

TEST(ChunkInspector, DecodedLinesByKind)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Edges of the four-decimal format: 0.03125 lies exactly between 0.0312 and 0.0313 and must
    // round up, while -0.0 and -0.00004 must lose their minus sign once they come out as zero.
    const TMatrix43 odd = {
        {{-0.5f, 0.03125f, -0.0f}, {-0.00004f, nan, inf}, {-inf, 1e6f, -2.5f}, {0, 0, 0}}};
    const TMatrix43 material = {
        {{0.8f, 0.6f, 0.5f}, {0.9f, 0.7f, 0.6f}, {0.1f, 0.1f, 0.1f}, {32, 0, 1}}};
    TTmd tmd;
    LoadModelBytes(
        tmd, Bytes([&](TTmdWriter& w) {
            w.Header();
            w.Matrix(ID_WORLDMATRIX, Identity123);
            w.Matrix(ID_STATICLOCALMATRIX, odd);
            w.Material("Skin", material, std::string("face.tga"));
            w.SoftSkinTrack({}, {});
            w.SoftSkinTrack({3, 7}, {{{0, 1.0f}}, {{0, 0.25f}, {1, 0.75f}}});
            w.SoftSkinTrack({}, {{}, {{5, -0.5f}}});  // a group without pairs is still a group
            w.String(ID_OBJECTNAME, "Bone01");
            w.CoordList(ID_VERTEXLIST, {{1, 2, 3}});
            w.Begin(ID_CAMERA).Matrix(ID_WORLDMATRIX, Identity123).End();
        }));
    // A soft skin track gives its numbers, then a line for each pair, then the count of groups:
    // the third track has two groups but one pair, hence "5, -0.5000" and "2". The material gives
    // its matrix rows without "Skin" or "face.tga".
    const TLines want[] = {
        {"1.0000, 0.0000, 0.0000", "0.0000, 1.0000, 0.0000", "0.0000, 0.0000, 1.0000",
         "1.0000, 2.0000, 3.0000"},
        {"-0.5000, 0.0313, 0.0000", "0.0000, NAN, INF", "-INF, 1000000.0000, -2.5000",
         "0.0000, 0.0000, 0.0000"},
        {"0.8000, 0.6000, 0.5000", "0.9000, 0.7000, 0.6000", "0.1000, 0.1000, 0.1000",
         "32.0000, 0.0000, 1.0000"},
        {"0"},
        {"3", "7", "0, 1.0000", "0, 0.2500", "1, 0.7500", "2"},
        {"5, -0.5000", "2"},
        {},  // OBJECTNAME
        {},  // VERTEXLIST
        {},  // CAMERA, skipped with the matrix inside it
    };
    ASSERT_EQ(tmd.Chunks().Count(), 9);
    for (int i = 0; i < 9; ++i) {
        const TTmdChunk& chunk = *tmd.Chunks().Items(i);
        EXPECT_EQ(ChunkDecodedLines(chunk), want[i]) << i;
        TLines all = ChunkHeaderLines(chunk);
        all.insert(all.end(), want[i].begin(), want[i].end());
        EXPECT_EQ(ChunkInspectorLines(chunk), all) << i;
    }
}

TEST(ChunkInspector, NestedMatrixOfABoneIsDecoded)
{
    TTmd tmd;
    LoadModelBytes(tmd, Bytes([](TTmdWriter& w) {
                       w.Header();
                       w.Begin(ID_MAIN).Begin(ID_OBJECTBLOCK).Begin(ID_OBJECTTRACK).Begin(ID_BONE);
                       w.Matrix(ID_STATICLOCALMATRIX, Identity123);
                       w.End().End().End().End();
                   }));
    const TTmdChunk* bone =
        tmd.Main()->FindChild(ID_OBJECTBLOCK)->FindChild(ID_OBJECTTRACK)->FindChild(ID_BONE);
    ASSERT_NE(bone, nullptr);
    const TLines lines = ChunkInspectorLines(*bone->FindChild(ID_STATICLOCALMATRIX));
    // Four header lines, the blank one included, and four matrix rows make 8, so index 7 is the
    // last row.
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0], "ChunkID: 3300");
    EXPECT_EQ(lines[7], "1.0000, 2.0000, 3.0000");
}

TEST(ChunkInspector, DecimalSeparatorFollowsTheLocale)
{
    // setlocale returns a pointer to storage that a later call may overwrite, so the name is
    // copied before the locale changes.
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
        GTEST_SKIP() << "no de_DE.UTF-8 locale";
    TTmd tmd;
    LoadModelBytes(tmd, Bytes([](TTmdWriter& w) {
                       w.Header().SoftSkinTrack({1}, {{{2, 0.25f}}});
                   }));
    const TLines lines = ChunkDecodedLines(*tmd.Chunks().Items(0));
    // Put back before the comparison, so that later tests in this process print a decimal point
    // again.
    std::setlocale(LC_NUMERIC, before.c_str());
    EXPECT_EQ(lines, (TLines{"1", "2, 0,2500", "1"}));
}
