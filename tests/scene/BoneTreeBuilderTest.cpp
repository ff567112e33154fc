// The parent lookup of the bone tree, checked against a plain walk of the nodes in the
// tree's index order (the quadratic definition) on random trees with many equal keys.
#include "BoneTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>

namespace {

struct TBoneCase {
    std::optional<std::int32_t> Number;
    std::string Name;
    std::optional<std::int32_t> ParentNumber;
    std::optional<std::string> ParentName;
};

// The first node in depth-first order that matches, by walking the nodes.
int WalkForParent(const TBoneTree& tree, const std::vector<std::optional<std::int32_t>>& numbers,
                  const TBoneCase& bone)
{
    for (const int v : tree.PreOrder()) {
        if (bone.ParentNumber) {
            if (numbers[v] && *numbers[v] == *bone.ParentNumber)
                return v;
        } else if (bone.ParentName) {
            if (tree.Nodes[v].Name == *bone.ParentName)
                return v;
        } else {
            return -1;
        }
    }
    return -1;
}

struct TBuilt {
    TBoneTreeBuilder Builder;
    std::vector<std::optional<std::int32_t>> Numbers;
};

int AddBoneCase(TBuilt& built, const TBoneCase& bone)
{
    const int parent = built.Builder.FindParent(bone.ParentNumber ? &*bone.ParentNumber : nullptr,
                                                bone.ParentName ? &*bone.ParentName : nullptr);
    built.Numbers.push_back(bone.Number);
    return built.Builder.Add(bone.Name, bone.Number ? &*bone.Number : nullptr, parent);
}

std::vector<int> Parents(const TBoneTree& tree)
{
    std::vector<int> parents;
    for (const auto& node : tree.Nodes)
        parents.push_back(node.Parent);
    return parents;
}

}  // namespace

TEST(BoneTreeBuilder, NamedCasesPlaceNodesLikeTheWalk)
{
    const std::optional<std::int32_t> none;
    const std::optional<std::string> noName;
    struct TCase {
        const char* What;
        std::vector<TBoneCase> Bones;
        std::vector<int> Parents;
    };
    const TCase cases[] = {
        {"chain by number",
         {{10, "a", none, noName}, {11, "b", 10, noName}, {12, "c", 11, noName}},
         {-1, 0, 1}},
        {"parent defined later stays at the top",
         {{1, "a", 2, noName}, {2, "b", none, noName}},
         {-1, -1}},
        {"two earlier matches: the first in tree order, not the first added",
         // r1(1) r2(2); x(7) under r2, then y(7) under r1: y comes first in tree order.
         {{1, "r1", none, noName},
          {2, "r2", none, noName},
          {7, "x", 2, noName},
          {7, "y", 1, noName},
          {8, "q", 7, noName}},
         {-1, -1, 1, 0, 3}},
        {"a later top-level duplicate never wins",
         {{5, "a", none, noName}, {5, "b", none, noName}, {6, "c", 5, noName}},
         {-1, -1, 0}},
        {"a duplicate inside the first one's subtree comes after it",
         {{5, "a", none, noName}, {5, "b", 5, noName}, {6, "c", 5, noName}},
         {-1, 0, 0}},
        {"number that matches nothing ignores a matching name",
         {{1, "a", none, noName}, {2, "b", 99, std::string("a")}},
         {-1, -1}},
        {"name used only without a number",
         {{1, "a", none, noName}, {2, "b", none, std::string("a")}},
         {-1, 0}},
        {"names compare with letter case",
         {{1, "Bone", none, noName}, {2, "b", none, std::string("bone")}},
         {-1, -1}},
        {"names compare over their NUL bytes",
         {{1, std::string("Bone\0", 5), none, noName},
          {2, "x", none, std::string("Bone")},
          {3, "y", none, std::string("Bone\0", 5)}},
         {-1, -1, 0}},
        {"an object without a number is nobody's parent",
         {{none, "a", none, noName}, {0, "b", 0, noName}},
         {-1, -1}},
        {"no parent chunks at all", {{1, "a", none, noName}, {2, "a", none, noName}}, {-1, -1}},
        {"an empty name matches an empty parent name",
         {{1, "", none, noName}, {2, "b", none, std::string()}},
         {-1, 0}},
    };
    for (const TCase& c : cases) {
        TBuilt built;
        for (const TBoneCase& bone : c.Bones)
            AddBoneCase(built, bone);
        EXPECT_EQ(Parents(built.Builder.Tree()), c.Parents) << c.What;
    }
}

TEST(BoneTreeBuilder, RandomTreesMatchTheWalk)
{
    for (unsigned seed = 1; seed <= 40; ++seed) {
        std::mt19937 rng(seed);
        auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
        // Odd seeds: few distinct keys, so most lookups match and trees are wide.
        // Even seeds: mostly fresh numbers and parents among the last nodes, so trees are
        // deep and branch, and duplicates sit at different depths.
        const bool deep = seed % 2 == 0;
        const int keys = 2 + static_cast<int>(seed % 7);
        const int count = deep ? 1000 : 300;
        TBuilt built;
        for (int i = 0; i < count; ++i) {
            TBoneCase bone;
            const int recent = std::max(0, i - 1 - pick(20));
            if (deep) {
                const bool hasRecent = i > 0 && built.Numbers[recent].has_value();
                const std::int32_t recentNumber = hasRecent ? *built.Numbers[recent] : -1;
                if (pick(10) != 0)
                    bone.Number = pick(4) || !hasRecent ? i : recentNumber;
                bone.Name = std::to_string(pick(3) ? i : recent);
                const int kind = pick(6);
                if (kind <= 3 && i > 0)
                    bone.ParentNumber = recentNumber;  // -1 matches nobody
                else if (kind == 4)
                    bone.ParentName = std::to_string(recent);
            } else {
                if (pick(8) != 0)
                    bone.Number = pick(keys);
                bone.Name = std::string(1, static_cast<char>('a' + pick(keys)));
                const int kind = pick(4);
                if (kind <= 1)
                    bone.ParentNumber = pick(keys + 1);  // sometimes a number nobody has
                if (kind >= 1 && pick(2))
                    bone.ParentName = std::string(1, static_cast<char>('a' + pick(keys + 1)));
            }
            const int expected = WalkForParent(built.Builder.Tree(), built.Numbers, bone);
            const int index = AddBoneCase(built, bone);
            ASSERT_EQ(built.Builder.Tree().Nodes[index].Parent, expected)
                << "seed " << seed << " node " << i;
        }
    }
}

TEST(BoneTreeBuilder, DeepChainWithDuplicateNumbers)
{
    // 100000 nodes, each naming the number of the one before as its parent; every tenth
    // number repeats the previous one, so the duplicate deeper down must never win.
    constexpr int count = 100000;
    TBoneTreeBuilder builder;
    std::vector<std::int32_t> numbers(count);
    for (int i = 0; i < count; ++i)
        numbers[i] = (i % 10 == 9) ? numbers[i - 1] : i;
    for (int i = 0; i < count; ++i) {
        const std::int32_t parentNumber = i > 0 ? numbers[i - 1] : -1;
        const int parent = builder.FindParent(&parentNumber, nullptr);
        builder.Add("b", &numbers[i], parent);
    }
    const TBoneTree tree = builder.Take();
    ASSERT_EQ(tree.Roots, std::vector<int>{0});
    for (int i = 1; i < count; ++i) {
        // The parent is the first node with the previous number, which is i - 2 when
        // i - 1 repeated its predecessor.
        const int want = (i - 1) % 10 == 9 ? i - 2 : i - 1;
        ASSERT_EQ(tree.Nodes[i].Parent, want) << i;
    }
    const std::vector<int> order = tree.PreOrder();
    ASSERT_EQ(order.size(), static_cast<std::size_t>(count));
    EXPECT_EQ(order.front(), 0);
}

TEST(BoneTreeBuilder, NodeTextIsTheNameUpToItsFirstNulDecoded)
{
    TBoneTreeBuilder builder;
    builder.Add(std::string("\x83\x7b\x81\x5b\x83\x93\0tail", 11), nullptr, -1);
    builder.Add(std::string("ab\x81", 3), nullptr, -1);
    const TBoneTree tree = builder.Take();
    EXPECT_EQ(tree.Nodes[0].Text, "ボーン");
    EXPECT_EQ(tree.Nodes[0].Name.size(), 11u);
    EXPECT_EQ(tree.Nodes[1].Text, "ab\xEF\xBF\xBD");
}
