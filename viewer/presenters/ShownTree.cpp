/*
 * Presents a bone tree with its depth limited, so that a long chain does not nest without end.
 * Nodes down to depth FMaxDepth - 1 keep their place; a node at that depth with children shows a
 * single marker row, and all its descendants are listed flat below the marker. A marker's id is
 * its node's index plus the number of nodes. The constructor works out positions, depths and caps
 * once, and the queries only look them up.
 */
#include "ShownTree.h"

TShownTree::TShownTree(TBoneTree tree, int maxDepth) : FTree(std::move(tree)), FMaxDepth(maxDepth)
{
    const std::size_t n = FTree.Nodes.size();
    FOrder = FTree.PreOrder();
    FPos.assign(n, 0);
    FEnd.assign(n, 0);
    FDepth.assign(n, 0);
    FRow.assign(n, 0);
    FCap.assign(n, -1);
    for (std::size_t i = 0; i < FTree.Roots.size(); ++i)
        FRow[std::size_t(FTree.Roots[i])] = int(i);
    // Index order visits a parent before its children.
    for (std::size_t pos = 0; pos < n; ++pos) {
        const int v = FOrder[pos];
        FPos[std::size_t(v)] = int(pos);
        const TBoneNode& node = FTree.Nodes[std::size_t(v)];
        for (std::size_t i = 0; i < node.Children.size(); ++i)
            FRow[std::size_t(node.Children[i])] = int(i);
        if (node.Parent >= 0) {
            const auto p = std::size_t(node.Parent);
            FDepth[std::size_t(v)] = FDepth[p] + 1;
            // FCap names the ancestor whose marker lists this node, or -1 if it is shown in its
            // normal place. With FMaxDepth 3 and a chain A, B, C, D, E, C has depth 2, so D gets C
            // as its cap and E inherits it.
            FCap[std::size_t(v)] = FDepth[p] == FMaxDepth - 1 ? node.Parent : FCap[p];
        }
    }
    // A node's descendants end where its last child's do.
    for (std::size_t pos = n; pos-- > 0;) {
        // Going backwards through the pre-order, the last child's end is known before its parent
        // asks for it.
        const auto v = std::size_t(FOrder[pos]);
        const std::vector<int>& children = FTree.Nodes[v].Children;
        FEnd[v] = children.empty() ? int(pos) + 1 : FEnd[std::size_t(children.back())];
    }
}

int TShownTree::RowCount(TId parent) const
{
    if (parent == None)
        return int(FTree.Roots.size());
    if (IsMarker(parent)) {
        const auto p = std::size_t(parent - TId(FTree.Nodes.size()));
        // A node's descendants directly follow it in pre-order, so their number is a difference of
        // positions. In the chain above, C is at 2 and ends at 5, which gives 2 rows.
        return FEnd[p] - FPos[p] - 1;
    }
    const auto v = std::size_t(parent);
    const int children = int(FTree.Nodes[v].Children.size());
    if (FDepth[v] < FMaxDepth - 1)
        return children;
    if (FDepth[v] == FMaxDepth - 1)
        return children > 0 ? 1 : 0;
    // Nodes below a marker show no children, since the marker already lists their descendants
    // beside them.
    return 0;
}

// The row is not checked here and must be below RowCount(parent).
TShownTree::TId TShownTree::Child(TId parent, int row) const
{
    if (parent == None)
        return FTree.Roots[std::size_t(row)];
    if (IsMarker(parent)) {
        const auto p = std::size_t(parent - TId(FTree.Nodes.size()));
        return FOrder[std::size_t(FPos[p] + 1 + row)];
    }
    const auto v = std::size_t(parent);
    if (FDepth[v] == FMaxDepth - 1)
        return MarkerOf(int(v));
    return FTree.Nodes[v].Children[std::size_t(row)];
}

TShownTree::TId TShownTree::Parent(TId id) const
{
    if (IsMarker(id))
        return id - TId(FTree.Nodes.size());
    const auto v = std::size_t(id);
    // A capped node sits under the marker, not under its real parent; answering with the real one
    // would contradict Child.
    if (FCap[v] >= 0)
        return MarkerOf(FCap[v]);
    return FTree.Nodes[v].Parent;
}

int TShownTree::Row(TId id) const
{
    if (IsMarker(id))
        return 0;
    const auto v = std::size_t(id);
    // The inverse of Child for a marker: E at position 4 under C at 2 is row 1.
    if (FCap[v] >= 0)
        return FPos[v] - FPos[std::size_t(FCap[v])] - 1;
    return FRow[v];
}

const TBoneNode* TShownTree::NodeOf(TId id) const
{
    // Markers stand for no bone, so they give null, as negative ids do.
    return id >= 0 && !IsMarker(id) ? &FTree.Nodes[std::size_t(id)] : nullptr;
}
