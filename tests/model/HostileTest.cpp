/*
 * Feeds damaged or extreme files to the loader and checks that each one either loads with the
 * expected content or fails with an expected message. The files are built in memory: a model with
 * an injected chunk, deep nesting, huge counts, very large models, and a sample that is cut short
 * or has single bytes changed. LoadError gives the message of a failed load, or an empty string on
 * success. Unlike a run read on its own, which keeps the chunks read before an error, a failed
 * load must leave no chunks behind.
 */
#include "TmdTestUtil.h"

#include <set>

using namespace tmdtest;
using tmdwrite::TTmdWriter;
using namespace std::string_literals;

namespace {

// The fixed messages a load may fail with; any other text, such as that of a stray standard
// exception, makes the byte-change test fail.
const std::set<std::string> KnownErrors = {
    ReadErrorText,   RangeErrorText,  InvalidCastText,
    HeaderErrorText, "Out of memory", "チャンクの入れ子が深すぎます",
};

bool IsKnownError(const std::string& message)
{
    // This message goes on with the offending value, so only its beginning is compared. rfind with
    // position 0 looks at the start of the string alone.
    return KnownErrors.count(message) > 0 || message.rfind("未確認のHasTexture値 [", 0) == 0;
}

// A model with a hostile chunk written first into every container on the way down.
std::string ModelWith(const std::function<void(TTmdWriter&)>& inject)
{
    // The chunk is written once at each call of inject, so a single load meets it at several
    // depths, ahead of the real children that must still be found after it.
    return File([&](TTmdWriter& w) {
        w.Begin(5);
        inject(w);
        w.Begin(0x2000);
        inject(w);
        w.Begin(0x3000);
        inject(w);
        w.Begin(0x3800);
        inject(w);
        w.String(0x3100, "Bone\0"s).Matrix(0x3200, tmdwrite::SampleMatrix(30, 1, 2, 3));
        w.Matrix(0x3300, tmdwrite::SampleMatrix(30, 1, 2, 3));
        w.End();
        // The two words are fixed fields of this chunk, read before its children, so the injected
        // chunk has to come after them.
        w.Begin(0x3400).I32(1).U32(0);
        inject(w);
        w.Begin(0x3410);
        inject(w);
        w.Begin(0x3411);
        inject(w);
        w.CoordList(0x3412, {{1, 2, 3}});
        w.End().End().End();
        w.End().End();
        w.Begin(0x6000).Begin(0x6100);
        inject(w);
        w.Number(0x6101, 1);
        w.End().End();
        w.End();
    });
}

}  // namespace

TEST(Hostile, ShortChunksAtEveryLevel)
{
    // Skip chunks and containers claiming less than their header: taken as empty, kept.
    for (std::uint32_t id : {0x3A00u, 0x8100u, 0x12345u, 0x8000u, 0x9000u}) {
        // These sizes are all below the 8 bytes of the header. INT32_MIN is included because
        // taking 8 from it overflows 32 bits.
        for (std::int32_t size : {0, 1, 4, 7, -1, -8, INT32_MIN}) {
            SCOPED_TRACE(std::to_string(id) + " size " + std::to_string(size));
            TTmd tmd;
            ASSERT_EQ(LoadError(tmd, ModelWith([&](TTmdWriter& w) { w.ChunkHeader(id, size); })),
                      "");
            TTmdMain* main = tmd.Main();
            ASSERT_NE(main, nullptr);
            // The size is kept as it was read, even when it is negative.
            EXPECT_EQ(main->Children().Items(0)->Size(), size);
            TTmdObjectTrack* track = main->ObjectBlock()->ObjectTrack();
            // The injected chunk is also a child of the track, yet only the bone and the mesh
            // object count as its objects.
            ASSERT_EQ(track->Count(), 2);
            EXPECT_EQ(track->Items(0)->Name()->Text(), "Bone\0"s);
            auto* geo = dynamic_cast<TTmdObjectContainer*>(track->Items(1));
            ASSERT_NE(geo, nullptr);
            ASSERT_NE(geo->MeshRows(0), nullptr);
            ASSERT_NE(geo->MeshRows(0)->StandardMesh(), nullptr);
            // The stored Z was 3; reading negates it.
            EXPECT_EQ(geo->MeshRows(0)->StandardMesh()->VertexList()->Coords()[0].Z, -3.0f);
            EXPECT_EQ(main->XFormBlock()->Objects(0)->Number()->Value(), 1);
            // This transform has no parent, so its matrix is simply the local matrix of the bone
            // it refers to.
            EXPECT_EQ(main->XFormBlock()->Objects(0)->Matrix(),
                      MatrixFromChunk(*track->Items(0)->StaticLocalMatrix()));
        }
    }
    // Strings and materials with such sizes fail cleanly.
    for (std::uint32_t id : {0x3100u, 0x6103u, 0x2101u}) {
        for (std::int32_t size : {0, 7, -1, INT32_MIN}) {
            TTmd tmd;
            EXPECT_EQ(LoadError(tmd, ModelWith([&](TTmdWriter& w) { w.ChunkHeader(id, size); })),
                      RangeErrorText)
                << id << " " << size;
            // The load stops at the first injected chunk, in the root, and the root chunk is
            // dropped along with it.
            EXPECT_EQ(tmd.Main(), nullptr);
        }
    }
    // Every other kind with a short size reads its fixed fields from what follows, which in
    // the root chunk is the object block's header: identifier 0x2000, then its size.
    const struct {
        // The three groups differ in what the chunk reads after its header. A number takes the
        // identifier 0x2000 as its value, so the next header starts at the block's size field. A
        // count of 0x2000 is 8192 elements: it passes the range check, but even at 4 bytes each
        // that is 32768 bytes.
        const char* name;
        std::vector<std::uint32_t> ids;
        std::string error;
        bool objectBlock;  // the root chunk still finds its object block
    } kinds[] = {
        {"containers are empty and the next header follows their own",
         {0x3800, 0x6000, 0x6100, 0x2100, 0x1000, 0x0005},
         "",
         true},
        {"values and fixed fields take the object block's header as data: the run goes on out of step and "
         "ends past the end of the file",
         {0x3001, 0x3200, 0x6201, 0x1004, 0x3400},
         "",
         false},
        {"a count of 0x2000 elements, the block's identifier, is more than the file holds",
         {0x3412, 0x3415, 0x341A, 0x341B, 0x6202, 0x7000},
         ReadErrorText,
         false},
    };
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        for (std::uint32_t id : kind.ids) {
            for (std::int32_t size : {0, 4, -1}) {
                SCOPED_TRACE(std::to_string(id) + " size " + std::to_string(size));
                TTmd tmd;
                EXPECT_EQ(
                    LoadError(tmd, ModelWith([&](TTmdWriter& w) { w.ChunkHeader(id, size); })),
                    kind.error);
                if (!kind.error.empty()) {
                    // Nothing of a failed load may remain, and there is no root to look at, so the
                    // checks below are left out.
                    EXPECT_EQ(tmd.Main(), nullptr);
                    EXPECT_EQ(tmd.Chunks().Count(), 0);
                    continue;
                }
                TTmdMain* main = tmd.Main();
                ASSERT_NE(main, nullptr);
                // The injected chunk and at least one more, since reading went on after it.
                ASSERT_GE(main->Children().Count(), 2);
                EXPECT_EQ(main->Children().Items(0)->Id(), id);
                EXPECT_EQ(main->Children().Items(0)->Size(), size);
                EXPECT_EQ(main->ObjectBlock() != nullptr, kind.objectBlock);
                if (kind.objectBlock) {
                    // An empty container must not take the object block as its own child.
                    EXPECT_EQ(main->Children().Items(0)->Children().Count(), 0);
                }
            }
        }
    }
}

TEST(Hostile, NestingDepthIsCapped)
{
    // 256 levels are the most that load and 257 the first to fail. The third case lies far beyond
    // the cap and must end in the same error.
    const struct {
        int depth;
        std::string error;
    } cases[] = {
        {256, ""},
        {257, "チャンクの入れ子が深すぎます"},
        {100000, "チャンクの入れ子が深すぎます"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.depth);
        TTmd tmd;
        EXPECT_EQ(
            LoadError(tmd, File([&](TTmdWriter& w) { tmdwrite::WriteNestingBomb(w, c.depth); })),
            c.error);
        // The whole nest hangs from one top-level chunk, so success gives a count of one and
        // failure an empty list.
        EXPECT_EQ(tmd.Chunks().Count(), c.error.empty() ? 1 : 0);
        if (!c.error.empty())
            continue;
        // Follows the first child down to a chunk without children, counting the top chunk as
        // level 1, to show that no level was lost.
        int levels = 0;
        for (const TTmdChunk* chunk = tmd.Chunks().Items(0); chunk;
             chunk = chunk->Children().Count() ? chunk->Children().Items(0) : nullptr)
            ++levels;
        EXPECT_EQ(levels, c.depth);
    }
    // An empty container at the deepest level is no deeper chunk.
    TTmd tmd;
    EXPECT_EQ(LoadError(tmd, File([](TTmdWriter& w) { tmdwrite::WriteNestingBomb(w, 255); }) +
                                 Bytes([](TTmdWriter& w) { w.ChunkHeader(0x8000, 8); })),
              "");
    // The cap counts from each load, not across loads on one thread.
    EXPECT_EQ(LoadError(tmd, File([](TTmdWriter& w) { tmdwrite::WriteNestingBomb(w, 256); })), "");
}

TEST(Hostile, CountsNearTwoToTheThirtyFirst)
{
    struct TCase {
        std::uint32_t id;
        std::vector<std::int32_t> before;  // payload words before the count
        std::int64_t element;              // bytes per element of the counted array
    };
    // The words in before lead up to the count under test, so 0x341B is tried at three places,
    // with elements of 4 and 8 bytes.
    const TCase kinds[] = {
        {0x3412, {}, 12}, {0x3415, {}, 12}, {0x341B, {}, 4},  {0x341B, {0}, 4}, {0x341B, {0, 1}, 8},
        {0x341A, {}, 4},  {0x341A, {0}, 4}, {0x6202, {}, 20}, {0x7000, {}, 8},
    };
    for (const TCase& c : kinds) {
        // The quotients lie on the edge for one element size each: INT32_MAX / 12 is 178956970,
        // which makes 2147483640 bytes at 12 each but far too many at 20. 0x40000000 * 4 is 2^32,
        // which would wrap to 0 in 32-bit arithmetic and look harmless.
        for (std::int32_t count : {INT32_MAX, INT32_MAX / 4, INT32_MAX / 8, INT32_MAX / 12,
                                   INT32_MAX / 20, 0x40000000, INT32_MIN, -1}) {
            TTmd tmd;
            const std::string error = LoadError(tmd, File([&](TTmdWriter& w) {
                                                    w.Begin(5).ChunkHeader(c.id, 1000);
                                                    for (std::int32_t v : c.before)
                                                        w.I32(v);
                                                    w.I32(count).Zeros(64).End();
                                                }));
            // The product is formed in 64 bits, so the expected result does not itself overflow.
            const bool range =
                count < 0 || static_cast<std::int64_t>(count) * c.element > INT32_MAX;
            // Range errors first; a count that passes is then too large for the file.
            EXPECT_EQ(error, range ? RangeErrorText : ReadErrorText)
                << std::hex << c.id << " after " << c.before.size() << " words, count " << count;
        }
    }
    // A mesh row count near 2^31 allocates nothing: it only declares entries.
    const TReadResult r =
        ReadRun(Bytes([](TTmdWriter& w) { w.Begin(0x3400).I32(INT32_MAX).U32(0).End(); }));
    auto* geo = Only<TTmdObjectContainer>(r);
    ASSERT_NE(geo, nullptr);
    EXPECT_EQ(geo->MeshRowCount(), INT32_MAX);
    // The last declared index is valid but has no row chunk behind it, so it gives null.
    EXPECT_EQ(geo->MeshRows(INT32_MAX - 1), nullptr);
}

TEST(Hostile, ChainOfOneHundredThousandBones)
{
    constexpr std::int32_t Count = 100000;
    TTmd tmd;
    Load(tmd, File([](TTmdWriter& w) { tmdwrite::WriteBoneChain(w, Count); }));
    TTmdXFormBlock* block = tmd.Main()->XFormBlock();
    ASSERT_EQ(block->Count(), Count);
    TTmdObjectTrack* track = tmd.Main()->ObjectBlock()->ObjectTrack();
    // Samples near the start, in the middle and at the end of the chain.
    for (std::int32_t i : {1, 500, Count - 1}) {
        SCOPED_TRACE(i);
        const TTmdXFormObject* o = block->Objects(i);
        ASSERT_EQ(o->ParentObject(), block->Objects(i - 1));
        ASSERT_EQ(block->Objects(i - 1)->ChildObjectCount(), 1);
        // The expected matrix uses the parent's stored world matrix, not the matrix computed for
        // the parent object, so rounding does not build up along the chain.
        EXPECT_EQ(o->Matrix(),
                  MultiplyMatrices(MatrixFromChunk(*track->Items(i - 1)->WorldMatrix()),
                                   MatrixFromChunk(*track->Items(i)->StaticLocalMatrix())));
    }
    EXPECT_EQ(block->Objects(0)->Matrix(), MatrixFromChunk(*track->Items(0)->StaticLocalMatrix()));
}

TEST(Hostile, ManyTransformObjects)
{
    constexpr std::int32_t Count = 100000;
    TTmd tmd;
    Load(tmd, File([](TTmdWriter& w) { tmdwrite::WriteManyTransforms(w, Count); }));
    TTmdXFormBlock* block = tmd.Main()->XFormBlock();
    ASSERT_EQ(block->Count(), Count);
    EXPECT_EQ(block->Objects(0)->ChildObjectCount(), 8);
    // Objects form a tree with eight children each, where the parent of object i is (i - 1) / 8.
    // For the last one, 99999, that is 99998 / 8 = 12499.
    EXPECT_EQ(block->Objects(Count - 1)->ParentObject(), block->Objects((Count - 2) / 8));
    // A matrix that is all zeros would mean that the object's transform was never worked out.
    for (std::int32_t i = 0; i < Count; ++i)
        ASSERT_NE(block->Objects(i)->Matrix(), TMatrix4{}) << i;
}

TEST(Hostile, EveryTruncationOfTheSample)
{
    const std::string file = tmdwrite::ModelBytes(tmdwrite::SampleModel());
    // n stops short of the full length, so the intact file is not among the cases; n = 0 is the
    // empty file.
    for (std::size_t n = 0; n < file.size(); ++n) {
        TTmd tmd;
        // A bare header is a valid empty file; every other prefix ends inside something.
        EXPECT_EQ(LoadError(tmd, file.substr(0, n)), n == 25 ? "" : ReadErrorText) << n;
        // Holds in both outcomes: the bare header has no chunks, and a failed load keeps none.
        EXPECT_EQ(tmd.Chunks().Count(), 0);
    }
}

TEST(Hostile, EverySingleByteChangeOfTheSample)
{
    const std::string file = tmdwrite::ModelBytes(tmdwrite::SampleModel());
    for (std::size_t i = 0; i < file.size(); ++i) {
        // The extremes of a byte, with and without its top bit. In the highest byte of a 32-bit
        // size or count they turn a small number into a huge or a negative one.
        for (char v : {'\x00', '\x7F', '\x80', '\xFF'}) {
            std::string changed = file;
            changed[i] = v;
            TTmd tmd;
            const std::string error = LoadError(tmd, changed);
            // A byte may already have the value written to it, in which case the file is the same
            // as the sample.
            if (changed == file || (i >= 13 && i < 25)) {
                // Unchanged, or one of the header's free words: the sample loads as it is.
                EXPECT_EQ(error, "") << i;
            } else if (i < 13) {
                // "KORVEDAN", "TMD" and their ends: any other byte there is not our file.
                EXPECT_EQ(error, HeaderErrorText) << i;
            } else {
                // Past the header a change may hit plain data, such as a coordinate, and still
                // load, so success is allowed too. The check is fatal to avoid thousands of
                // repeated failures.
                ASSERT_TRUE(error.empty() || IsKnownError(error)) << i << ": " << error;
            }
        }
    }
}
