#pragma once
// The bone tree as the window's tree view shows it. Qt's tree view lays out expanded levels
// by recursion, so a chain of transform objects as deep as a file can make would overflow
// the stack. Levels up to MaxDepth show nested as the tree is; the nodes below a node on
// the last of them show, in the tree's index order, as the children of one "…" node under
// it, as the text dump stops indenting. No widget in here.
#include "BoneTree.h"

#include <cstdint>
#include <vector>

class TShownTree {
public:
    // A shown node: a tree node's index, or MarkerOf(node) for the "…" node under a node
    // on the last nested level; None stands for the top level.
    using TId = std::int64_t;
    static constexpr TId None = -1;
    static constexpr int MaxDepth = 256;
    static constexpr const char* MarkerText = "…";

    explicit TShownTree(TBoneTree tree = {}, int maxDepth = MaxDepth);

    const TBoneTree& Tree() const { return FTree; }

    int RowCount(TId parent) const;
    TId Child(TId parent, int row) const;
    TId Parent(TId id) const;
    int Row(TId id) const;
    bool IsMarker(TId id) const { return id >= TId(FTree.Nodes.size()); }
    // The tree node shown, or nullptr for a "…" node.
    const TBoneNode* NodeOf(TId id) const;

private:
    TId MarkerOf(int node) const { return TId(FTree.Nodes.size()) + node; }

    TBoneTree FTree;
    int FMaxDepth;
    std::vector<int> FOrder;  // the nodes in index order
    std::vector<int> FPos;    // position of each node in FOrder
    std::vector<int> FEnd;    // position after each node's last descendant
    std::vector<int> FDepth;  // 0 at the top level
    std::vector<int> FRow;    // position among its siblings
    std::vector<int> FCap;    // for nodes below the last nested level: their ancestor on it
};
