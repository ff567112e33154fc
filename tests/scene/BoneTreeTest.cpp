// The bone tree of loaded models.
#include "BoneTree.h"
#include "LoadModelBytes.h"
#include "TmdWriter.h"
#include "zeltmdlib.h"

#include <gtest/gtest.h>

using namespace tmdwrite;
using namespace std::string_literals;
using TLines = std::vector<std::string>;

namespace {

// Builds small models in memory, loads their bytes into a TTmd and checks the tree that
// BuildBoneTree makes of it. The bytes come either from a TSynthModel through ModelBytes or, where
// the chunk layout itself matters, from a lambda that drives a TTmdWriter. Parents and Texts
// flatten the nodes into plain vectors in node order, so a whole tree compares against one
// literal. A parent is a position in Nodes, with -1 for a top-level node.
TSynthBone Bone(std::string name, std::optional<std::int32_t> number,
                std::optional<std::int32_t> parentNumber = std::nullopt,
                std::optional<std::string> parentName = std::nullopt)
{
    TSynthBone b;
    b.Name = std::move(name);
    b.Number = number;
    b.ParentNumber = parentNumber;
    b.ParentName = std::move(parentName);
    return b;
}

std::vector<int> Parents(const TBoneTree& tree)
{
    std::vector<int> parents;
    for (const TBoneNode& node : tree.Nodes)
        parents.push_back(node.Parent);
    return parents;
}

std::vector<std::string> Texts(const TBoneTree& tree)
{
    std::vector<std::string> texts;
    for (const TBoneNode& node : tree.Nodes)
        texts.push_back(node.Text);
    return texts;
}

}  // namespace

TEST(BoneTree, ShapesFromModels)
{
    struct TCase {
        const char* What;
        std::vector<TSynthBone> Bones;
        std::vector<int> Parents;
    };
    // Expected parents are positions in Bones. A parent must come earlier, so "parent defined
    // later" gives -1 although b bears number 2. A given number rules out the name: 99 matches
    // nothing, and the name "a" is not tried. Names compare byte for byte, including case and
    // trailing NUL. A missing number is not 0, so b asking for 0 finds no parent.
    const TCase cases[] = {
        {"chain 10, 11, 12", {Bone("a", 10), Bone("b", 11, 10), Bone("c", 12, 11)}, {-1, 0, 1}},
        {"two earlier matches: the first in tree order",
         // x (7) lands under r2 first, y (7) under r1 later; r1's subtree comes first.
         {Bone("r1", 1), Bone("r2", 2), Bone("x", 7, 2), Bone("y", 7, 1), Bone("z", 8, 7)},
         {-1, -1, 1, 0, 3}},
        {"parent defined later", {Bone("a", 1, 2), Bone("b", 2)}, {-1, -1}},
        {"number matches nothing, name would", {Bone("a", 1), Bone("b", 2, 99, "a"s)}, {-1, -1}},
        {"by name without a number",
         {Bone("Root\0"s, 1), Bone("b", 2, std::nullopt, "Root\0"s)},
         {-1, 0}},
        {"name differs in letter case",
         {Bone("Root", 1), Bone("b", 2, std::nullopt, "root"s)},
         {-1, -1}},
        {"name without its trailing NUL",
         {Bone("Root\0"s, 1), Bone("b", 2, std::nullopt, "Root"s)},
         {-1, -1}},
        {"object without a number is nobody's parent",
         {Bone("a", std::nullopt), Bone("b", 2, 0)},
         {-1, -1}},
        {"a self-naming object", {Bone("a", 1, 1), Bone("b", 2, 1)}, {-1, 0}},
    };
    for (const TCase& c : cases) {
        TSynthModel model;
        model.Bones = c.Bones;
        TTmd tmd;
        LoadModelBytes(tmd, ModelBytes(model));
        const TBoneTree tree = BuildBoneTree(tmd);
        EXPECT_EQ(Parents(tree), c.Parents) << c.What;
        // Stops here on a wrong size, because the loop below uses node positions to index the
        // model's own lists.
        ASSERT_EQ(tree.Nodes.size(), c.Bones.size()) << c.What;
        for (std::size_t i = 0; i < tree.Nodes.size(); ++i) {
            // Node i pairs the i-th transform object with the i-th track item.
            EXPECT_EQ(tree.Nodes[i].XFormObject,
                      tmd.Main()->XFormBlock()->Objects(static_cast<int>(i)));
            EXPECT_EQ(tree.Nodes[i].TrackItem,
                      tmd.Main()->ObjectBlock()->ObjectTrack()->Items(static_cast<int>(i)));
        }
    }
}

TEST(BoneTree, TextsAndCountsOfPairs)
{
    TSynthModel model;
    // The s suffix keeps the NULs inside the literals; a plain literal would end at the first one.
    // Text is the converted name without its trailing NULs, while Name keeps the stored bytes,
    // both NULs included.
    model.Bones = {Bone("\x83\x7b\x81\x5b\x83\x93\0"s, 1), Bone("Arm\0\0"s, 2, 1), Bone("", 3)};
    model.Camera = true;  // not an item: takes no position
    TTmd tmd;
    LoadModelBytes(tmd, ModelBytes(model));
    TBoneTree tree = BuildBoneTree(tmd);
    EXPECT_EQ(Texts(tree), (std::vector<std::string>{"ボーン", "Arm", ""}));
    EXPECT_EQ(tree.Nodes[1].Name, "Arm\0\0"s);
    EXPECT_EQ(tree.Roots, (std::vector<int>{0, 2}));
    EXPECT_EQ(tree.PreOrder(), (std::vector<int>{0, 1, 2}));

    // More items than transform objects, and the reverse: only the pairs get nodes.
    model.Bones[2].WithTransform = false;
    // Three items against two transform objects give two nodes.
    LoadModelBytes(tmd, ModelBytes(model));
    EXPECT_EQ(BuildBoneTree(tmd).Nodes.size(), 2u);
    LoadModelBytes(
        tmd, Bytes([](TTmdWriter& w) {
            w.Header().Begin(ID_MAIN);
            // Begin opens a chunk inside the current one and End closes the innermost, so the
            // three End calls close bone, track and block while ID_MAIN stays open for the
            // transform block.
            w.Begin(ID_OBJECTBLOCK).Begin(ID_OBJECTTRACK).Begin(ID_BONE).End().End().End();
            w.Begin(ID_XFORMBLOCK).Begin(ID_XFORMOBJECT).End().Begin(ID_XFORMOBJECT).End().End();
            w.End();
        }));
    tree = BuildBoneTree(tmd);
    ASSERT_EQ(tree.Nodes.size(), 1u);
    EXPECT_EQ(tree.Nodes[0].Text, "");  // an item without a Name chunk
    EXPECT_EQ(tree.Nodes[0].Name, "");
}

TEST(BoneTree, EmptyWithoutTheBlocksItNeeds)
{
    // In order: no main chunk, transforms without an object block, a track without transforms, and
    // a bone placed directly in the object block instead of in a track.
    const std::function<void(TTmdWriter&)> files[] = {
        [](TTmdWriter& w) { w.Header(); },
        [](TTmdWriter& w) {
            w.Header().Begin(ID_MAIN).Begin(ID_XFORMBLOCK).Begin(ID_XFORMOBJECT).End().End().End();
        },
        [](TTmdWriter& w) {
            w.Header().Begin(ID_MAIN).Begin(ID_OBJECTBLOCK).Begin(ID_OBJECTTRACK).Begin(ID_BONE);
            w.End().End().End().End();
        },
        [](TTmdWriter& w) {
            w.Header().Begin(ID_MAIN).Begin(ID_OBJECTBLOCK).Begin(ID_BONE).End().End();
            w.Begin(ID_XFORMBLOCK).Begin(ID_XFORMOBJECT).End().End().End();
        },
    };
    for (const auto& build : files) {
        TTmd tmd;
        LoadModelBytes(tmd, Bytes(build));
        const TBoneTree tree = BuildBoneTree(tmd);
        EXPECT_TRUE(tree.Empty());
        EXPECT_TRUE(tree.Roots.empty());
    }
    // A null model is valid input and gives an empty tree.
    EXPECT_TRUE(BuildBoneTree(nullptr).Empty());
}

TEST(BoneTree, LongChainBuildsWithoutRecursion)
{
    TTmd tmd;
    LoadModelBytes(tmd, Bytes([](TTmdWriter& w) {
                       w.Header();
                       // With one level per bone, a builder that called itself for each child
                       // would need 100000 nested calls and could exhaust the stack.
                       WriteBoneChain(w, 100000);
                   }));
    const TBoneTree tree = BuildBoneTree(tmd);
    ASSERT_EQ(tree.Nodes.size(), 100000u);
    EXPECT_EQ(tree.Roots, std::vector<int>{0});
    for (int i = 1; i < 100000; ++i)
        ASSERT_EQ(tree.Nodes[i].Parent, i - 1);
    EXPECT_EQ(tree.Nodes.back().Text, "Bone99999");
}
