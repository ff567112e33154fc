/*
 * Checks how chunk payloads come out of the reader: coordinates, faces, numbers, strings, matrices
 * and the mesh that refers to them. Most tests write a run of chunks into a string with
 * TTmdWriter, pass it through ReadRun, which has no file header to deal with, and look at the
 * resulting list or at the error text it kept. Chunk classes are checked by dynamic_cast, and
 * offsets show where the reader resumed after a payload. The NegateZ test works on an array
 * directly.
 */
#include "TmdTestUtil.h"

#include <bit>
#include <cmath>
#include <optional>

using namespace tmdtest;
using tmdwrite::TStoredCoord;
using tmdwrite::TStoredFace;
using tmdwrite::TTmdWriter;
using namespace std::string_literals;

namespace {
// Compares the representation, since == holds 0.0f and -0.0f equal and a NaN unequal to itself.
bool SameBits(float a, float b)
{
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}
}  // namespace

TEST(CoordList, ZIsNegatedOnReading)
{
    const float nan = std::nanf("");
    const TReadResult r = ReadRun(Bytes([&](TTmdWriter& w) {
        // The zeros tell a sign flip from a subtraction: 0 - 0.0f would give 0.0f, while the flip
        // must give -0.0f.
        w.CoordList(0x3412, {{1, 2, 3}, {-4, 5, 0.0f}, {7, 8, -0.0f}, {0, 0, -9.5f}, {0, 0, nan}});
        w.CoordList(0x3413, {{1, 1, 1}});
        w.CoordList(0x3414, {{0.5f, 0.25f, 2}});
    }));
    ASSERT_EQ(r.Error, "");
    ASSERT_EQ(r.List->Count(), 3);
    // Returns by value, so each call hands out its own object. A chunk of another class makes the
    // reference cast throw std::bad_cast.
    auto coords = [&](int i) { return dynamic_cast<TTmdCoordList&>(*r.List->Items(i)).Coords(); };
    ASSERT_EQ(coords(0).size(), 5u);
    EXPECT_EQ(coords(0)[0].X, 1.0f);
    EXPECT_EQ(coords(0)[0].Y, 2.0f);
    EXPECT_EQ(coords(0)[0].Z, -3.0f);
    EXPECT_EQ(coords(0)[1].X, -4.0f);
    EXPECT_TRUE(SameBits(coords(0)[1].Z, -0.0f));
    EXPECT_TRUE(SameBits(coords(0)[2].Z, 0.0f));
    EXPECT_EQ(coords(0)[3].Z, 9.5f);
    // A NaN equals nothing, so its sign bit is looked at instead.
    EXPECT_TRUE(std::signbit(coords(0)[4].Z) && std::isnan(coords(0)[4].Z));
    EXPECT_EQ(coords(1)[0].Z, -1.0f);
    // texture vertices are mirrored like the rest
    EXPECT_EQ(coords(2)[0].Z, -2.0f);
    EXPECT_EQ(coords(2)[0].Y, 0.25f);
}

TEST(CoordList, LongListIsNegatedAcrossReadBlocks)
{
    // 20001 is 4 * 5000 + 1, which leaves one record over. The added 0.5 keeps Z from ever being
    // zero, so plain == is enough below to notice a missed negation.
    std::vector<TStoredCoord> stored;
    // Not a multiple of the four records converted at a time.
    for (int i = 0; i < 20001; ++i)
        stored.push_back({float(i), float(-i), float(i) + 0.5f});
    const TReadResult r = ReadRun(Bytes([&](TTmdWriter& w) { w.CoordList(0x3412, stored); }));
    auto* list = Only<TTmdCoordList>(r);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->Coords().size(), stored.size());
    for (std::size_t i = 0; i < stored.size(); ++i) {
        ASSERT_EQ(list->Coords()[i].X, stored[i].X) << i;
        ASSERT_EQ(list->Coords()[i].Y, stored[i].Y) << i;
        ASSERT_EQ(list->Coords()[i].Z, -stored[i].Z) << i;
    }
}

TEST(FaceList, SecondAndThirdCornersAreExchanged)
{
    // {5, -6, 7} must read as {5, 7, -6}: the negative index is moved like the others, not
    // refused. Negating Z mirrors the mesh, and exchanging two corners turns the winding of each
    // face back to match.
    std::vector<TStoredFace> stored = {{0, 1, 2}, {5, -6, 7}};
    for (int i = 0; i < 7001; ++i)
        stored.push_back({i, i + 1, i + 2});
    const TReadResult r = ReadRun(Bytes([&](TTmdWriter& w) { w.FaceList(stored); }));
    auto* list = Only<TTmdFaceList>(r);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->Faces().size(), stored.size());
    for (std::size_t i = 0; i < stored.size(); ++i)
        ASSERT_EQ(list->Faces()[i].Vertex,
                  (std::array<std::int32_t, 3>{stored[i].A, stored[i].C, stored[i].B}))
            << i;
}

TEST(CountedLists, CountsAndBounds)
{
    // Each list: count 0 takes 4 bytes; bad counts fail before anything is read.
    const struct {
        const char* name;
        std::uint32_t id;
        // An element takes 12 bytes: 0x0AAAAAAA of them make 2147483640 bytes, just below 2^31,
        // and one more makes 2147483652. The first therefore gets as far as a read error, the
        // second is a range error.
        std::int32_t count;
        std::string error;
    } cases[] = {
        {"empty vertex list", 0x3412, 0, ""},
        {"empty face list", 0x3415, 0, ""},
        {"negative count", 0x3412, -1, RangeErrorText},
        {"negative face count", 0x3415, INT32_MIN, RangeErrorText},
        {"count whose array passes 2^31 bytes", 0x3413, 0x0AAAAAAB, RangeErrorText},
        {"largest count whose array fits, more than the file holds", 0x3414, 0x0AAAAAAA,
         ReadErrorText},
        {"one element more than the file holds", 0x3415, 2, ReadErrorText},
    };
    // The same with the lists' contents left unread, as the dump reads.
    for (const bool unread : {false, true})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (unread ? ", unread" : ""));
            // Engaged only in the second pass; it has to outlive the ReadRun call, and ends with
            // each case.
            std::optional<TTmdListsUnreadScope> scope;
            if (unread)
                scope.emplace();
            // After the count, 16 bytes: with count 0 they are two headers (a skip chunk and an
            // empty one).
            const TReadResult r = ReadRun(Bytes([&](TTmdWriter& w) {
                // The declared size of 24 does not decide where an empty list ends. For count 2,
                // the 16 bytes hold one 12-byte face and only part of the second.
                w.ChunkHeader(c.id, 12 + 12).I32(c.count).ChunkHeader(0x8100, 8).Zeros(8);
            }));
            EXPECT_EQ(r.Error, c.error);
            if (c.error.empty()) {
                ASSERT_EQ(r.List->Count(), 3);
                // 8 bytes of header and 4 of count put the skip chunk at 12, and its own 8 bytes
                // put the last chunk at 20.
                EXPECT_EQ(r.List->Items(1)->Offset(), 20u);
            }
        }
}

TEST(CountedLists, UnreadListsAreEmptyAndTheChunksAfterThemFollow)
{
    const std::string bytes = Bytes([&](TTmdWriter& w) {
        w.CoordList(0x3412, {{1, 2, 3}, {4, 5, 6}});
        w.FaceList({{0, 1, 0}});
        w.CoordList(0x3414, {{0.5f, 0.25f, 2}});
    });
    TReadResult r;
    {
        // The inner block ends the scope before the second load, which must find the lists'
        // contents again.
        const TTmdListsUnreadScope unread;
        r = ReadRun(bytes);
    }
    ASSERT_EQ(r.Error, "");
    ASSERT_EQ(r.List->Count(), 3);
    EXPECT_TRUE(dynamic_cast<TTmdCoordList&>(*r.List->Items(0)).Coords().empty());
    EXPECT_TRUE(dynamic_cast<TTmdFaceList&>(*r.List->Items(1)).Faces().empty());
    // The payloads are still passed over, so the run ends at the same place as a full read.
    EXPECT_EQ(r.EndPosition, std::int64_t(bytes.size()));
    // Once the scope is gone, loads read the lists again.
    const TReadResult whole = ReadRun(bytes);
    EXPECT_EQ(dynamic_cast<TTmdCoordList&>(*whole.List->Items(2)).Coords().size(), 1u);
    EXPECT_EQ(whole.List->Items(2)->Offset(), r.List->Items(2)->Offset());
}

TEST(ValueChunks, NumberStringMatrix)
{
    // Signs alternate and each cell differs, so a transposed or shifted matrix shows: i = 5 puts
    // -3.75 in m[1][2]. Multiples of 0.75 this small are exact, which lets the result be compared
    // with ==.
    TMatrix43 m{};
    for (int i = 0; i < 12; ++i)
        m[i / 3][i % 3] = (i % 2 ? -1.0f : 1.0f) * float(i) * 0.75f;
    const TReadResult r = ReadRun(Bytes([&](TTmdWriter& w) {
        // All bits set must read as the signed value -1.
        w.ChunkHeader(0x3416, 12).U32(0xFFFFFFFF);
        // The s suffix keeps the written NUL in the string, so the text has 7 characters; a plain
        // literal would stop at 6.
        w.String(0x3100, "Bone01\0"s);
        w.String(0x6103, ""s);
        w.Matrix(0x3200, m);
        w.ChunkHeader(0x6101, 16).I32(77).ChunkHeader(0x8100, 8);
    }));
    ASSERT_EQ(r.Error, "");
    ASSERT_EQ(r.List->Count(), 6);
    EXPECT_EQ(dynamic_cast<TTmdNumber&>(*r.List->Items(0)).Value(), -1);
    EXPECT_EQ(dynamic_cast<TTmdString&>(*r.List->Items(1)).Text(), "Bone01\0"s);
    EXPECT_EQ(dynamic_cast<TTmdString&>(*r.List->Items(1)).Text().size(), 7u);
    EXPECT_EQ(dynamic_cast<TTmdString&>(*r.List->Items(2)).Text(), "");
    EXPECT_EQ(dynamic_cast<TTmdMatrix&>(*r.List->Items(3)).Matrix(), m);
    EXPECT_EQ(dynamic_cast<TTmdNumber&>(*r.List->Items(4)).Value(), 77);
    // the size-16 number took 4 bytes: the next header came from its fifth payload byte
    EXPECT_EQ(r.List->Items(5)->Offset(), r.List->Items(4)->Offset() + 4 + 8);
}

TEST(ValueChunks, ShortOrNegativePayloads)
{
    const struct {
        const char* name;
        // Writes the malformed chunk. Sizes include the 8-byte header: a matrix of 56 needs 48
        // bytes and gets 47, and a string of size 7 would have length -1. INT32_MIN - 8 does not
        // fit in 32 bits; wrapped, it would be the positive length 2147483640 and no longer look
        // negative.
        std::function<void(TTmdWriter&)> build;
        std::string error;
    } cases[] = {
        {"number cut short", [](TTmdWriter& w) { w.ChunkHeader(0x3001, 12).U8(1).U8(2); },
         ReadErrorText},
        {"matrix cut short", [](TTmdWriter& w) { w.ChunkHeader(0x3200, 56).Zeros(47); },
         ReadErrorText},
        {"string longer than the file", [](TTmdWriter& w) { w.ChunkHeader(0x3100, 20).Raw("abc"); },
         ReadErrorText},
        {"string of size below 8", [](TTmdWriter& w) { w.ChunkHeader(0x3100, 7).Raw("abcdefgh"); },
         RangeErrorText},
        {"string of size INT32_MIN", [](TTmdWriter& w) { w.ChunkHeader(0x6103, INT32_MIN); },
         RangeErrorText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReadRun(Bytes(c.build)).Error, c.error);
    }
}

TEST(NegateZ, FlipsTheSignUpToHigh)
{
    TTmdCoord c[3] = {{1, 2, 3}, {4, 5, 0.0f}, {7, 8, 9}};
    // The second argument is the last index, inclusive, so -1 stands for an empty range and must
    // change nothing. The next call, with 1, covers c[0] and c[1] and leaves c[2] at 9.
    NegateZ(c, -1);
    EXPECT_EQ(c[0].Z, 3.0f);
    NegateZ(c, 1);
    EXPECT_EQ(c[0].Z, -3.0f);
    EXPECT_TRUE(SameBits(c[1].Z, -0.0f));
    EXPECT_EQ(c[2].Z, 9.0f);
    EXPECT_EQ(c[0].X, 1.0f);
    EXPECT_EQ(c[0].Y, 2.0f);
}

TEST(StandardMesh, ReferencesToFirstChildOfEachKind)
{
    const TReadResult r = ReadRun(Bytes([](TTmdWriter& w) {
        w.Begin(0x3410).Begin(0x3411);
        w.CoordList(0x3412, {{1, 1, 1}});
        // A second vertex list: it stays among the children, but VertexList must keep to the
        // first. It also moves the normals to index 2.
        w.CoordList(0x3412, {{2, 2, 2}});
        w.CoordList(0x3413, {});
        w.CoordList(0x3414, {});
        w.FaceList({{0, 0, 0}});
        w.Number(0x3416, 3);
        w.SoftSkinTrack({}, {});
        w.RigidSkinTrack({}, {});
        // Has no reference on the mesh checked here; it only counts as the ninth child.
        w.ChunkHeader(0x3A00, 8);
        w.End().End();
        w.Begin(0x3410).Begin(0x3411).End().End();
        w.Begin(0x3410).ChunkHeader(0x8100, 8).End();
    }));
    ASSERT_EQ(r.Error, "");
    ASSERT_EQ(r.List->Count(), 3);
    auto* row = dynamic_cast<TTmdMeshRow*>(r.List->Items(0));
    ASSERT_NE(row, nullptr);
    TTmdStandardMesh* mesh = row->StandardMesh();
    ASSERT_NE(mesh, nullptr);
    const TTmdChunkList& c = mesh->Children();
    ASSERT_EQ(c.Count(), 9);
    // Compares pointers: the reference is the very object in the child list, not a copy.
    EXPECT_EQ(mesh->VertexList(), c.Items(0));
    EXPECT_EQ(mesh->VertexList()->Coords()[0].X, 1.0f);
    EXPECT_EQ(mesh->NormalList(), c.Items(2));
    EXPECT_EQ(mesh->TextureVertexList(), c.Items(3));
    EXPECT_EQ(mesh->FaceList(), c.Items(4));
    EXPECT_EQ(mesh->MaterialNumber(), c.Items(5));
    EXPECT_EQ(mesh->SoftSkinTrack(), c.Items(6));
    EXPECT_EQ(mesh->RigidSkinTrack(), c.Items(7));

    // An empty mesh has none of its references; a row without a mesh has none.
    TTmdStandardMesh* empty = dynamic_cast<TTmdMeshRow&>(*r.List->Items(1)).StandardMesh();
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->VertexList(), nullptr);
    EXPECT_EQ(empty->FaceList(), nullptr);
    EXPECT_EQ(empty->MaterialNumber(), nullptr);
    EXPECT_EQ(empty->SoftSkinTrack(), nullptr);
    EXPECT_EQ(empty->RigidSkinTrack(), nullptr);
    EXPECT_EQ(dynamic_cast<TTmdMeshRow&>(*r.List->Items(2)).StandardMesh(), nullptr);
}
