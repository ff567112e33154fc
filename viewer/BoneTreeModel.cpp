/*
 * Answers Qt's item-model calls from a TShownTree, whose node id travels in each index's
 * internalId. Views go down through rowCount and index and up through parent, while NodeAt and
 * IndexOfObject translate between those indexes and the presenters' bones.
 */
#include "BoneTreeModel.h"

#include <utility>

void TBoneTreeModel::SetTree(TBoneTree tree)
{
    TShownTree shown(std::move(tree));
    beginResetModel();
    // The old tree moves into the local, so it is destroyed only after endResetModel.
    std::swap(FShown, shown);
    endResetModel();
}

const TBoneNode* TBoneTreeModel::NodeAt(const QModelIndex& index) const
{
    return index.isValid() ? FShown.NodeOf(IdOf(index)) : nullptr;
}

QModelIndex TBoneTreeModel::IndexOfObject(const TTmdXFormObject* object) const
{
    const std::vector<TBoneNode>& nodes = FShown.Tree().Nodes;
    // The first match in node order wins. A null object matches nothing, even where a node's own
    // XFormObject is null.
    for (std::size_t i = 0; i < nodes.size(); ++i)
        if (object && nodes[i].XFormObject == object)
            return createIndex(FShown.Row(TShownTree::TId(i)), 0, quintptr(i));
    return {};
}

QModelIndex TBoneTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column != 0 || row < 0 || row >= rowCount(parent))
        return {};
    return createIndex(row, 0, quintptr(FShown.Child(IdOf(parent), row)));
}

QModelIndex TBoneTreeModel::parent(const QModelIndex& child) const
{
    if (!child.isValid())
        return {};
    const TShownTree::TId p = FShown.Parent(IdOf(child));
    if (p == TShownTree::None)
        return {};
    return createIndex(FShown.Row(p), 0, quintptr(p));
}

int TBoneTreeModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() && parent.column() != 0)
        return 0;
    return FShown.RowCount(IdOf(parent));
}

QVariant TBoneTreeModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || role != Qt::DisplayRole)
        return {};
    const TBoneNode* node = FShown.NodeOf(IdOf(index));
    // A valid index without a bone is a marker node.
    return node ? QString::fromStdString(node->Text) : QString::fromUtf8(TShownTree::MarkerText);
}
