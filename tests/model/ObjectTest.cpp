/*
 * Checks how transform objects and track items are linked after loading, how their matrices are
 * computed, and how the object container and list chunks are parsed. Whole-file tests go through
 * Load, mostly by way of LoadModel, because parents, item pairing and matrices span several
 * blocks; tests of a single chunk type use ReadRun. Parents are found by number, items by
 * position, and the matrices depend on both links: a child's matrix needs its parent's item for
 * the world matrix and its own item for the local one.
 */
#include "TmdTestUtil.h"

#include <vector>

using namespace tmdtest;
using tmdwrite::TSynthBone;
using tmdwrite::TSynthModel;
using tmdwrite::TTmdWriter;
using namespace std::string_literals;

namespace {

// Rotation by 90 degrees about Z with a translation: exact values, so products are exact.
const TMatrix43 Rot90{{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {10, 0, 0}}};
const TMatrix43 Move5{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 5, 0}}};
const TMatrix43 Scale2{{{2, 0, 0}, {0, 2, 0}, {0, 0, 2}, {1, 2, 3}}};
// What Matrix() holds for an object whose matrix was not computed. None of the expected products
// is all zero, so the two cannot be confused.
const TMatrix4 Zero{};

// Appends the column 0, 0, 0, 1 and leaves the rows as they are, so a translation stays in row 3:
// Move5 ends in 0, 5, 0, 1. Building expected values here keeps them independent of
// MatrixFromChunk.
TMatrix4 Wide(const TMatrix43& m)
{
    TMatrix4 r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j)
            r[i][j] = m[i][j];
    r[3][3] = 1;
    return r;
}

// Describes one bone for the synthetic model. An empty optional leaves the matching chunk out,
// which is how tests make a root without a parent number or an item without a matrix. The default
// Rot90 and Move5 do not commute, so a product taken in the wrong order fails.
TSynthBone Bone(std::int32_t number, std::optional<std::int32_t> parent,
                std::optional<TMatrix43> world = Rot90, std::optional<TMatrix43> local = Move5)
{
    TSynthBone b;
    b.Name = "Bone" + std::to_string(number) + '\0';
    b.Number = number;
    b.ParentNumber = parent;
    b.World = world;
    b.Local = local;
    return b;
}

// Keeps a loaded file together with shortcuts into it. Block and Track point at chunks belonging
// to Tmd, so use them no longer than this object lives. Either stays null when the file has no
// such block, and Obj needs a Block that is not null.
struct TLoaded {
    TTmd Tmd;
    TTmdXFormBlock* Block = nullptr;
    TTmdObjectTrack* Track = nullptr;
    TTmdXFormObject* Obj(int i) const { return Block->Objects(i); }
};

std::unique_ptr<TLoaded> LoadModel(const TSynthModel& model)
{
    auto l = std::make_unique<TLoaded>();
    Load(l->Tmd, tmdwrite::ModelBytes(model));
    // ASSERT_NE would not compile here, since it returns without a value; the null check below
    // does the guarding instead.
    EXPECT_NE(l->Tmd.Main(), nullptr);
    if (l->Tmd.Main()) {
        l->Block = l->Tmd.Main()->XFormBlock();
        if (l->Tmd.Main()->ObjectBlock())
            l->Track = l->Tmd.Main()->ObjectBlock()->ObjectTrack();
    }
    return l;
}

// Lists children by index rather than by pointer, so one comparison covers both their number and
// their order, and a failure prints readable values.
std::vector<std::int32_t> ChildIndices(const TTmdXFormObject* o)
{
    std::vector<std::int32_t> r;
    for (std::int32_t i = 0; i < o->ChildObjectCount(); ++i)
        r.push_back(o->ChildObjects(i)->Index());
    return r;
}

}  // namespace

TEST(MatrixMath, WideningAndProduct)
{
    const TReadResult r = ReadRun(Bytes([](TTmdWriter& w) { w.Matrix(0x3200, Scale2); }));
    auto* chunk = Only<TTmdMatrix>(r);
    ASSERT_NE(chunk, nullptr);
    EXPECT_EQ(MatrixFromChunk(*chunk),
              (TMatrix4{{{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {1, 2, 3, 1}}}));

    EXPECT_EQ(MultiplyMatrices(IdentityMatrix4, Wide(Scale2)), Wide(Scale2));
    // The left factor acts first on a row vector. Row 3 of Rot90 is 10, 0, 0, 1 and moving it by 5
    // in Y gives 10, 5, 0, 1. In the other order the 5 in Y is first rotated to -5 in X, and
    // adding 10 leaves 5, 0, 0, 1.
    EXPECT_EQ(MultiplyMatrices(Wide(Rot90), Wide(Move5)),
              (TMatrix4{{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {10, 5, 0, 1}}}));
    EXPECT_EQ(MultiplyMatrices(Wide(Move5), Wide(Rot90)),
              (TMatrix4{{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {5, 0, 0, 1}}}));

    // The four products are summed in double precision: single precision would lose the 1.
    TMatrix4 a{}, b{};
    // Floats near 1e8 are 8 apart, so 1e8 + 1 would round back to 1e8 and the sum would end at 0
    // instead of 1.
    a[0] = {1e8f, 1.0f, -1e8f, 0.0f};
    for (int k = 0; k < 4; ++k)
        b[k][0] = 1.0f;
    EXPECT_EQ(MultiplyMatrices(a, b)[0][0], 1.0f);
}

TEST(TransformHierarchy, ParentsAreResolvedByNumber)
{
    TSynthModel m;
    // The arguments are a bone's own number and its parent's, while the table below uses
    // positions. Bone(30, 20) is object 3, and its parent number 20 fits both object 1 and object
    // 2.
    m.Bones = {Bone(10, 99), Bone(20, 10),           Bone(20, 10),
               Bone(30, 20), Bone(40, std::nullopt), Bone(50, 30)};
    m.Bones[4].ParentName = "Bone20\0"s;  // a name alone makes no parent
    m.Bones.push_back(Bone(60, 70));
    m.Bones.back().Number.reset();  // no number: nobody's parent
    // Object 6 names number 70, which belongs to this later object, so links cannot be settled
    // while the objects are still being read one by one.
    m.Bones.push_back(Bone(70, 60));
    const auto l = LoadModel(m);
    ASSERT_NE(l->Block, nullptr);
    ASSERT_EQ(l->Block->Count(), 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(l->Obj(i)->Index(), i);

    const struct {
        int index;
        int parent;  // -1: none
        std::vector<std::int32_t> children;
    } cases[] = {
        {0, -1, {1, 2}},  // parent number 99 matches nothing
        {1, 0, {3}},      // of two objects numbered 20 the lower index is everyone's parent
        {2, 0, {}},      {3, 1, {5}}, {4, -1, {}},  // no XFORMOBJECT_PARENTNUM
        {5, 3, {}},      {6, 7, {}},                // its parent 70 exists
        {7, -1, {6}},  // its parent 60 would be object 6, which has no number
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        const TTmdXFormObject* o = l->Obj(c.index);
        EXPECT_EQ(o->ParentObject(), c.parent < 0 ? nullptr : l->Obj(c.parent));
        EXPECT_EQ(ChildIndices(o), c.children);
    }
    EXPECT_NE(l->Obj(4)->ParentName(), nullptr);
    EXPECT_EQ(l->Obj(6)->Number(), nullptr);
    // Object 0 has two children, so index 2 is the first one past the end. Child lists raise
    // EListError there, whereas the block's own Objects raises ERangeError.
    EXPECT_THROW(l->Obj(0)->ChildObjects(2), EListError);
    EXPECT_THROW(l->Block->Objects(8), ERangeError);
    EXPECT_THROW(l->Block->Objects(-1), ERangeError);
}

TEST(TransformHierarchy, PairingByPositionSkipsNonItems)
{
    // DUMMY, CAMERA, BONE: two items, paired with objects 0 and 1; a third object has no item.
    const std::string file = File([](TTmdWriter& w) {
        w.Begin(5).Begin(0x2000).Begin(0x3000);
        w.Number(0x3001, 4);
        w.Begin(0x3700).String(0x3100, "Dummy").End();
        w.Begin(0x3A00).String(0x3100, "Camera").End();
        w.Begin(0x3800).String(0x3100, "Bone").End();
        w.End().End();
        w.Begin(0x6000);
        for (int i = 0; i < 3; ++i)
            w.Begin(0x6100).Number(0x6101, i).End();
        w.End().End();
    });
    TTmd tmd;
    Load(tmd, file);
    ASSERT_NE(tmd.Main(), nullptr);
    TTmdObjectTrack* track = tmd.Main()->ObjectBlock()->ObjectTrack();
    TTmdXFormBlock* block = tmd.Main()->XFormBlock();
    ASSERT_EQ(track->Count(), 2);
    EXPECT_EQ(track->StartObjectId()->Value(), 4);
    EXPECT_EQ(track->Items(0)->Name()->Text(), "Dummy");
    EXPECT_EQ(track->Items(1)->Name()->Text(), "Bone");
    EXPECT_THROW(track->Items(2), EListError);
    EXPECT_EQ(track->Items(0)->XFormObject(), block->Objects(0));
    EXPECT_EQ(track->Items(1)->XFormObject(), block->Objects(1));
    EXPECT_EQ(block->Objects(0)->TrackItem(), track->Items(0));
    EXPECT_EQ(block->Objects(1)->TrackItem(), track->Items(1));
    EXPECT_EQ(block->Objects(2)->TrackItem(), nullptr);

    // More items than objects: the surplus items stay unpaired.
    TSynthModel m;
    // WithTransform = false leaves the third bone with an item but no transform object, giving
    // three items against two objects.
    m.Bones = {Bone(1, 0), Bone(2, 1), Bone(3, 1)};
    m.Bones[2].WithTransform = false;
    const auto l = LoadModel(m);
    ASSERT_EQ(l->Track->Count(), 3);
    EXPECT_EQ(l->Track->Items(1)->XFormObject(), l->Obj(1));
    EXPECT_EQ(l->Track->Items(2)->XFormObject(), nullptr);
}

TEST(TransformHierarchy, ObjectContainersAreItemsAndSkinIsFound)
{
    const std::string file = File([](TTmdWriter& w) {
        w.Begin(5).Begin(0x2000).Begin(0x3000);
        // Each container stores its own id as the reserved word, so the test can tell from
        // Reserved() which kind it got back. The id 0x3900 comes twice to show which of the two
        // Skin() picks.
        for (std::uint32_t id : {0x3400u, 0x3900u, 0x3C00u, 0x3900u})
            w.Begin(id).I32(0).U32(id).String(0x3100, std::to_string(id)).End();
        w.End().End().End();
    });
    TTmd tmd;
    Load(tmd, file);
    TTmdObjectTrack* track = tmd.Main()->ObjectBlock()->ObjectTrack();
    ASSERT_EQ(track->Count(), 4);
    ASSERT_NE(track->Skin(), nullptr);
    // The first 0x3900 wins. Comparing pointers matters, because the second one at position 3
    // carries the same reserved word.
    EXPECT_EQ(track->Skin(), track->Items(1));
    EXPECT_EQ(track->Skin()->Reserved(), 0x3900u);
    EXPECT_EQ(track->StartObjectId(), nullptr);
    EXPECT_EQ(tmd.Main()->XFormBlock(), nullptr);
}

TEST(TransformMatrices, TwoLevelsAndOtherRoots)
{
    TSynthModel m;
    // World and local matrices vary from bone to bone, so taking a matrix from the wrong item
    // changes the result. Bone 4 is a second root with bone 5 below it.
    m.Bones = {Bone(1, 0, Rot90, Scale2), Bone(2, 1, Scale2, Move5), Bone(3, 2, Rot90, Rot90),
               Bone(4, 0), Bone(5, 4)};
    const auto l = LoadModel(m);
    ASSERT_EQ(l->Block->Count(), 5);
    // The first object's matrix is its own local matrix; a child gets the parent's stored
    // world matrix times its own local matrix.
    EXPECT_EQ(l->Obj(0)->Matrix(), Wide(Scale2));
    EXPECT_EQ(l->Obj(1)->Matrix(), MultiplyMatrices(Wide(Rot90), Wide(Move5)));
    EXPECT_EQ(l->Obj(1)->Matrix(),
              (TMatrix4{{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {10, 5, 0, 1}}}));
    // The left factor is the world matrix stored with item 1, not the matrix just computed for
    // object 1. Chaining computed matrices would start from Rot90 * Move5 and give a different
    // product.
    EXPECT_EQ(l->Obj(2)->Matrix(), MultiplyMatrices(Wide(Scale2), Wide(Rot90)));
    // Another root and its subtree keep the all-zero matrix.
    EXPECT_EQ(l->Obj(3)->Matrix(), Zero);
    EXPECT_EQ(l->Obj(4)->Matrix(), Zero);
}

TEST(TransformMatrices, MissingMatricesAndItems)
{
    // Object 0 -> 1 -> 2, and 0 -> 3 -> 4, with pieces missing.
    const struct {
        const char* name;
        std::function<void(TSynthModel&)> change;
        // True where a matrix must be computed. An item's local matrix decides its own object's
        // result and its world matrix decides the children's. With Bones[1].World gone, object 1
        // is still computed and object 2 is not, while 3 and 4 hang below object 0 on another
        // branch and are unaffected.
        std::vector<bool> computed;  // objects 0..4
    } cases[] = {
        {"complete", [](TSynthModel&) {}, {true, true, true, true, true}},
        {"an item without STATICLOCALMATRIX stays zero but hands its world matrix down",
         [](TSynthModel& m) { m.Bones[1].Local.reset(); },
         {true, false, true, true, true}},
        {"an item without WORLDMATRIX passes nothing down",
         [](TSynthModel& m) { m.Bones[1].World.reset(); },
         {true, true, false, true, true}},
        {"object 0 without WORLDMATRIX: nothing below it is visited",
         [](TSynthModel& m) { m.Bones[0].World.reset(); },
         {true, false, false, false, false}},
        {"objects without items stay zero and pass nothing down",
         [](TSynthModel& m) {
             // Only two items: objects 2, 3 and 4 have none.
             for (int i = 2; i < 5; ++i)
                 m.Bones[static_cast<std::size_t>(i)].WithItem = false;
         },
         {true, true, false, false, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TSynthModel m;
        m.Bones = {Bone(1, 0), Bone(2, 1), Bone(3, 2), Bone(4, 1), Bone(5, 4)};
        c.change(m);
        const auto l = LoadModel(m);
        ASSERT_EQ(l->Block->Count(), 5);
        for (int i = 0; i < 5; ++i) {
            // The bones share the same two matrices, so one product serves for objects 1 to 4
            // whichever parent they have. Object 0 is the exception, as it takes its local matrix
            // without a factor.
            const TMatrix4 expected =
                i == 0 ? Wide(Move5) : MultiplyMatrices(Wide(Rot90), Wide(Move5));
            EXPECT_EQ(l->Obj(i)->Matrix(),
                      c.computed[static_cast<std::size_t>(i)] ? expected : Zero)
                << i;
        }
    }
}

TEST(TransformMatrices, CyclesThroughObjectZeroEnd)
{
    // In the longer loop objects 0, 1 and 2 name objects 2, 0 and 1 as parents. Going down from
    // object 0 therefore passes 1 and 2 and then meets 0 again as a child of 2, where it must
    // stop.
    const struct {
        const char* name;
        std::vector<TSynthBone> bones;
    } cases[] = {
        {"object 0 is its own parent", {Bone(1, 1), Bone(2, 1)}},
        {"objects 0 and 1 name each other", {Bone(1, 2), Bone(2, 1)}},
        {"a longer loop back to object 0", {Bone(1, 3), Bone(2, 1), Bone(3, 2)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TSynthModel m;
        m.Bones = c.bones;
        const auto l = LoadModel(m);
        ASSERT_NE(l->Block, nullptr);
        // If object 0 were handled again as somebody's child, it would hold Rot90 * Move5 here
        // instead of its plain local matrix.
        EXPECT_EQ(l->Obj(0)->Matrix(), Wide(Move5));
        for (std::int32_t i = 1; i < l->Block->Count(); ++i)
            EXPECT_EQ(l->Obj(i)->Matrix(), MultiplyMatrices(Wide(Rot90), Wide(Move5)));
    }
}

TEST(TransformMatrices, NoPairingWithoutBothBlocks)
{
    // Without OBJECTBLOCK, or without its OBJECTTRACK, nothing is paired and all stays zero.
    for (bool withObjectBlock : {false, true}) {
        TTmd tmd;
        Load(tmd, File([&](TTmdWriter& w) {
                 w.Begin(5);
                 if (withObjectBlock)
                     w.Begin(0x2000).End();
                 // The first object gets number 1 and the second one parent number 1, so there is
                 // a parent link to find although no item exists.
                 w.Begin(0x6000)
                     .Begin(0x6100)
                     .Number(0x6101, 1)
                     .End()
                     .Begin(0x6100)
                     .Number(0x6102, 1)
                     .End()
                     .End();
                 w.End();
             }));
        TTmdXFormBlock* block = tmd.Main()->XFormBlock();
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(block->Objects(0)->TrackItem(), nullptr);
        EXPECT_EQ(block->Objects(0)->Matrix(), Zero);
        // Parent links come from the transform block alone and must work without any pairing.
        EXPECT_EQ(block->Objects(1)->ParentObject(), block->Objects(0));
    }
    // With an empty XFORMBLOCK the items stay unpaired.
    TSynthModel m;
    m.Bones = {Bone(1, 0)};
    m.Bones[0].WithTransform = false;
    const auto l = LoadModel(m);
    EXPECT_EQ(l->Block->Count(), 0);
    EXPECT_EQ(l->Track->Items(0)->XFormObject(), nullptr);
}

TEST(TransformBlock, ChildOtherThanTransformObjectIsAnInvalidCast)
{
    TTmd tmd;
    EXPECT_EQ(
        LoadError(
            tmd, File([](TTmdWriter& w) {
                w.Begin(5).Begin(0x6000).Begin(0x6100).End().ChunkHeader(0x8100, 8).End().End();
            })),
        InvalidCastText);
    // The first child was valid, yet a failed load leaves no chunks behind, not even the enclosing
    // ones.
    EXPECT_EQ(tmd.Chunks().Count(), 0);
}

TEST(ObjectContainer, MeshRows)
{
    const struct {
        const char* name;
        // This count alone fixes the valid range of MeshRows. With 2 declared and 3 present, index
        // 2 throws although a third row exists among the children; with 3 declared and 2 present,
        // index 2 is valid and gives null.
        std::int32_t declared;
        int present;
        std::string error;
    } cases[] = {
        {"two declared, three present", 2, 3, ""},
        {"three declared, two present", 3, 2, ""},
        {"none declared", 0, 2, ""},
        {"negative count", -1, 1, RangeErrorText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TReadResult r = ReadRun(Bytes([&](TTmdWriter& w) {
            w.Begin(0x3400).I32(c.declared).U32(0xDEADBEEF);
            w.String(0x3100, "Mesh\0"s).Matrix(0x3200, Rot90).Matrix(0x3300, Move5);
            for (int i = 0; i < c.present; ++i)
                w.ChunkHeader(0x8100, 8).Begin(0x3410).Number(0x3001, i).End();
            w.End();
        }));
        EXPECT_EQ(r.Error, c.error);
        if (!c.error.empty())
            continue;
        auto* geo = Only<TTmdObjectContainer>(r);
        ASSERT_NE(geo, nullptr);
        EXPECT_EQ(geo->MeshRowCount(), c.declared);
        EXPECT_EQ(geo->Reserved(), 0xDEADBEEFu);
        EXPECT_EQ(geo->Name()->Text(), "Mesh\0"s);
        EXPECT_NE(geo->WorldMatrix(), nullptr);
        EXPECT_NE(geo->StaticLocalMatrix(), nullptr);
        EXPECT_EQ(geo->XFormObject(), nullptr);
        for (std::int32_t i = 0; i < c.declared; ++i) {
            TTmdMeshRow* row = geo->MeshRows(i);
            if (i < c.present) {
                // skip chunks between the rows take no entry
                ASSERT_NE(row, nullptr);
                // Name and two matrices take child positions 0 to 2, then a skip chunk comes
                // before each row. Row 0 is child 4 and row 1 is child 6.
                EXPECT_EQ(row, geo->Children().Items(3 + 2 * i + 1));
            } else {
                EXPECT_EQ(row, nullptr);
            }
        }
        EXPECT_THROW(geo->MeshRows(c.declared), ERangeError);
        EXPECT_THROW(geo->MeshRows(-1), ERangeError);
    }
}

TEST(ObjectContainer, EndIsNotedBeforeTheTwoWords)
{
    // The children end at the chunk's end even though 8 payload bytes were words.
    const TReadResult r = ReadRun(Bytes([](TTmdWriter& w) {
        w.Begin(0x3900).I32(0).U32(0).Number(0x3001, 1).End().Number(0x3001, 2);
    }));
    ASSERT_EQ(r.Error, "");
    // The payload is 8 + 12 = 20 bytes, so the container ends at 8 + 20 = 28. Counting those 20
    // from behind the two words would put the end at 36 and swallow the sibling's header.
    ASSERT_EQ(r.List->Count(), 2);
    EXPECT_EQ(r.List->Items(0)->Children().Count(), 1);
}

TEST(TransformLists, PositionRotateAndUserData)
{
    const TReadResult r = ReadRun(Bytes([](TTmdWriter& w) {
        // A position takes 16 skipped bytes and three floats, 28 in total. The stored size claims
        // 92 payload bytes, and a reader that followed it would miss the next chunk.
        w.ChunkHeader(0x6201, 100).Zeros(16).F32(1).F32(2).F32(3);
        w.Begin(0x6202).I32(2).Zeros(8);
        w.U32(1).U32(2).U32(3).U32(0xFFFFFFFF).F32(0.5f);
        w.U32(5).U32(6).U32(7).U32(8).F32(-2.0f);
        w.End();
        w.UserDefineBlock({{1, 2, 3, 4, 5, 6, 7, 8}, {9, 9, 9, 9, 9, 9, 9, 9}});
    }));
    ASSERT_EQ(r.Error, "");
    ASSERT_EQ(r.List->Count(), 3);
    auto& pos = dynamic_cast<TTmdPositionList&>(*r.List->Items(0));
    EXPECT_EQ(pos.Position().X, 1.0f);
    EXPECT_EQ(pos.Position().Y, 2.0f);
    // Z changes sign on reading: 3 is stored and -3 comes back, while X and Y are kept.
    EXPECT_EQ(pos.Position().Z, -3.0f);
    EXPECT_EQ(r.List->Items(1)->Offset(), 8u + 28u + 8u);  // took 28 bytes despite its size
    auto& rot = dynamic_cast<TTmdRotateList&>(*r.List->Items(1));
    ASSERT_EQ(rot.Keys().size(), 2u);
    EXPECT_EQ(rot.Keys()[0].Words, (std::array<std::uint32_t, 4>{1, 2, 3, 0xFFFFFFFF}));
    // The float closing a key is negated as well, whereas the four words before it pass through
    // unchanged, including 0xFFFFFFFF.
    EXPECT_EQ(rot.Keys()[0].Last, -0.5f);
    EXPECT_EQ(rot.Keys()[1].Last, 2.0f);
    auto& user = dynamic_cast<TTmdUserDefineBlock&>(*r.List->Items(2));
    ASSERT_EQ(user.Entries().size(), 2u);
    EXPECT_EQ(user.Entries()[0].Bytes, (std::array<std::uint8_t, 8>{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(TransformLists, BadCounts)
{
    // A key is four words and a float, 20 bytes. 0x06666667 keys make 2147483660 bytes, and one
    // key fewer would still fit below 2^31. The read errors come from sensible counts with too
    // little data: 2 keys need 40 bytes and find 20, 3 entries need 24 and find 16.
    const struct {
        const char* name;
        std::function<void(TTmdWriter&)> build;
        std::string error;
    } cases[] = {
        {"negative key count", [](TTmdWriter& w) { w.ChunkHeader(0x6202, 100).I32(-1).Zeros(40); },
         RangeErrorText},
        {"key array beyond 2^31 bytes",
         [](TTmdWriter& w) { w.ChunkHeader(0x6202, 100).I32(0x06666667).Zeros(40); },
         RangeErrorText},
        {"keys past the end of the file",
         [](TTmdWriter& w) { w.ChunkHeader(0x6202, 100).I32(2).Zeros(8 + 20); }, ReadErrorText},
        {"negative entry count", [](TTmdWriter& w) { w.ChunkHeader(0x7000, 100).I32(INT32_MIN); },
         RangeErrorText},
        {"entries past the end of the file",
         [](TTmdWriter& w) { w.ChunkHeader(0x7000, 100).I32(3).Zeros(16); }, ReadErrorText},
        {"position past the end of the file",
         [](TTmdWriter& w) { w.ChunkHeader(0x6201, 36).Zeros(20); }, ReadErrorText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReadRun(Bytes(c.build)).Error, c.error);
    }
}
