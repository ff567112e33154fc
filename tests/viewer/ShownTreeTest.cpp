// The bone tree as the tree view shows it: nested down to the cap, the rest under "…".
#include "ShownTree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A tree from each node's parent (-1: top level); parents come before their children.
TBoneTree TreeOf(const std::vector<int>& parents)
{
    TBoneTreeBuilder builder;
    for (std::size_t i = 0; i < parents.size(); ++i)
        builder.Add(std::string("N").append(std::to_string(i)), nullptr, parents[i]);
    return builder.Take();
}

// The shown tree written out: each node's name (or "…") and its children in brackets.
std::string Outline(const TShownTree& shown, TShownTree::TId parent = TShownTree::None)
{
    std::string out;
    for (int row = 0; row < shown.RowCount(parent); ++row) {
        const TShownTree::TId id = shown.Child(parent, row);
        EXPECT_EQ(shown.Parent(id), parent);
        EXPECT_EQ(shown.Row(id), row);
        const TBoneNode* node = shown.NodeOf(id);
        EXPECT_EQ(node == nullptr, shown.IsMarker(id));
        if (row)
            out += ' ';
        out += node ? node->Name : std::string("…");
        if (shown.RowCount(id) > 0)
            out.append("[").append(Outline(shown, id)).append("]");
    }
    return out;
}

TEST(ShownTree, NestsDownToTheCapAndListsTheRestInOrderUnderOneMarker)
{
    const struct {
        const char* Name;
        std::vector<int> Parents;
        int MaxDepth;
        std::string Outline;
    } cases[] = {
        {"empty", {}, 2, ""},
        {"shallow trees are shown as they are", {-1, 0, 1, 0, -1, 4}, 3, "N0[N1[N2] N3] N4[N5]"},
        {"a chain", {-1, 0, 1, 2, 3}, 2, "N0[N1[…[N2 N3 N4]]]"},
        {"branches below the cap in index order",
         {-1, 0, -1, 1, 1, 3, 5},
         2,
         "N0[N1[…[N3 N5 N6 N4]]] N2"},
        {"a cap of one", {-1, 0, 1, -1}, 1, "N0[…[N1 N2]] N3"},
        {"a leaf on the last level has no marker", {-1, 0, 0, 2}, 2, "N0[N1 N2[…[N3]]]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const TShownTree shown(TreeOf(c.Parents), c.MaxDepth);
        EXPECT_EQ(Outline(shown), c.Outline);
    }
}

}  // namespace
