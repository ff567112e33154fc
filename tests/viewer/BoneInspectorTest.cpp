// The bone inspector's lines of the bone tree's nodes.
#include "BoneInspector.h"
#include "BoneTree.h"
#include "LoadModelBytes.h"
#include "TmdWriter.h"
#include "zeltmdlib.h"

#include <gtest/gtest.h>

using namespace tmdwrite;
using namespace std::string_literals;
using TLines = std::vector<std::string>;

namespace {

// Three axis rows, then the translation row. The stored form has three columns; the expected lines
// show a fourth, 0 for the axes and 1 for the translation.
const TMatrix43 Identity123 = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 2, 3}}};

// Local and World hold the same matrix for each bone, so a child's expected 2, 4, 6 (1, 2, 3 added
// twice) can't come from its stored World.
TSynthBone Bone(std::string name, std::optional<std::int32_t> number, std::uint32_t kind,
                std::optional<std::int32_t> parentNumber = std::nullopt,
                std::optional<std::string> parentName = std::nullopt)
{
    TSynthBone b;
    b.Name = std::move(name);
    b.Number = number;
    b.ParentNumber = parentNumber;
    b.ParentName = std::move(parentName);
    b.Local = Identity123;
    b.World = Identity123;
    b.ItemId = kind;
    return b;
}

}  // namespace

TEST(BoneInspector, LinesOfSelectedNodes)
{
    TSynthModel model;
    // Parent numbers refer to a bone's Number, not its position: Arm's 1 means Root. Box's 77
    // matches no bone, and its parent name Root doesn't attach it either. The s suffix keeps the
    // NUL inside Leg's parent name, and the expected text ends there.
    model.Bones = {
        Bone("Root", 1, ID_DUMMY),
        Bone("Arm", 3, ID_BONE, 1),
        Bone("Leg", 4, ID_GEOMETRY, std::nullopt, "\x83\x7b\x81\x5b\x83\x93\0tail"s),
        Bone("Box", std::nullopt, ID_PICKBOX, 77, "Root"s),
    };
    TTmd tmd;
    LoadModelBytes(tmd, ModelBytes(model));
    const TBoneTree tree = BuildBoneTree(tmd);
    // Stops the test here on a wrong count, since the loop below indexes four nodes.
    ASSERT_EQ(tree.Nodes.size(), 4u);
    const std::string zeros = "0.0000, 0.0000, 0.0000, 0.0000";
    const TLines want[] = {
        // Object 0: its own local matrix.
        {"XObjNum: 1", "ChunkName: DUMMY", "1.0000, 0.0000, 0.0000, 0.0000",
         "0.0000, 1.0000, 0.0000, 0.0000", "0.0000, 0.0000, 1.0000, 0.0000",
         "1.0000, 2.0000, 3.0000, 1.0000"},
        // Object 1, under object 0: world of 0 times its local.
        {"XObjNum: 3", "XObjParentNum: 1", "ChunkName: BONE", "1.0000, 0.0000, 0.0000, 0.0000",
         "0.0000, 1.0000, 0.0000, 0.0000", "0.0000, 0.0000, 1.0000, 0.0000",
         "2.0000, 4.0000, 6.0000, 1.0000"},
        // Not reached from object 0: an all-zero matrix.
        {"XObjNum: 4", "XObjParentName: ボーン", "ChunkName: GEOMETRY", zeros, zeros, zeros, zeros},
        // No Number chunk: no XObjNum line.
        {"XObjParentNum: 77", "XObjParentName: Root", "ChunkName: PICKBOX", zeros, zeros, zeros,
         zeros},
    };
    for (int i = 0; i < 4; ++i) {
        // Both overloads must give the same lines, from the node or from its two chunks.
        EXPECT_EQ(BoneInspectorLines(tree.Nodes[i]), want[i]) << i;
        EXPECT_EQ(BoneInspectorLines(*tree.Nodes[i].XFormObject, *tree.Nodes[i].TrackItem), want[i])
            << i;
    }
}
