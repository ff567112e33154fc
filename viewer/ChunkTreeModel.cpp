/*
 * Presents the chunk tree to Qt through a flat table in which each index carries its node number
 * as internal id. Build fills the table breadth first, and index, parent and data then find their
 * node by that number without searching. The table holds plain pointers and rowCount asks the
 * chunks themselves, so the chunks must stay alive and keep their children until the next Clear or
 * Build.
 */
#include "ChunkTreeModel.h"

#include "ShownTree.h"
#include "TmdChunk.h"
#include "UConst.h"

// The reader refuses deeper nesting, so the tree view never lays out more levels than it
// can (the bone tree caps its levels for the same reason).
static_assert(TTmdChunkList::MaxDepth <= TShownTree::MaxDepth);

void TChunkTreeModel::Clear()
{
    beginResetModel();
    FNodes = {};
    FTopCount = 0;
    endResetModel();
}

void TChunkTreeModel::Build(const TTmdChunkList& top)
{
    std::vector<TNode> nodes = NodesOf(top);
    beginResetModel();
    // The swap cannot fail, so nothing can throw between the begin and end of the reset; the old
    // table is freed when the function returns.
    FNodes.swap(nodes);
    FTopCount = top.Count();
    endResetModel();
}

TTmdChunk* TChunkTreeModel::ChunkAt(const QModelIndex& index) const
{
    return index.isValid() ? FNodes[index.internalId()].Chunk : nullptr;
}

QModelIndex TChunkTreeModel::IndexOf(const TTmdChunk* chunk) const
{
    for (std::size_t n = 0; n < FNodes.size(); ++n)
        if (FNodes[n].Chunk == chunk)
            return createIndex(FNodes[n].Row, 0, quintptr(n));
    return {};
}

QModelIndex TChunkTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column != 0 || row < 0 || row >= rowCount(parent))
        return {};
    // Top-level chunks fill the start of the table, so there the row is also the node number.
    if (!parent.isValid())
        return createIndex(row, 0, quintptr(row));
    // Siblings are consecutive: with FirstChild 5, row 2 is node 7.
    return createIndex(row, 0, quintptr(FNodes[parent.internalId()].FirstChild + row));
}

QModelIndex TChunkTreeModel::parent(const QModelIndex& child) const
{
    if (!child.isValid())
        return {};
    const std::int32_t p = FNodes[child.internalId()].Parent;
    if (p < 0)
        return {};
    return createIndex(FNodes[std::size_t(p)].Row, 0, quintptr(p));
}

int TChunkTreeModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return FTopCount;
    // Children hang on column 0 only, as Qt's tree models expect.
    if (parent.column() != 0)
        return 0;
    return FNodes[parent.internalId()].Chunk->Children().Count();
}

QVariant TChunkTreeModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || role != Qt::DisplayRole)
        return {};
    const TTmdChunk* chunk = FNodes[index.internalId()].Chunk;
    return QString::fromStdString(GetChunkName(std::int32_t(chunk->Id())));
}

std::size_t TChunkTreeModel::CountChunks(const TTmdChunkList& top)
{
    std::size_t count = 0;
    std::vector<const TTmdChunkList*> pending{&top};
    while (!pending.empty()) {
        const TTmdChunkList* list = pending.back();
        pending.pop_back();
        count += std::size_t(list->Count());
        for (const auto& chunk : *list)
            if (chunk->Children().Count() > 0)
                pending.push_back(&chunk->Children());
    }
    return count;
}

std::vector<TChunkTreeModel::TNode> TChunkTreeModel::NodesOf(const TTmdChunkList& top)
{
    std::vector<TNode> nodes;
    nodes.reserve(CountChunks(top));
    for (std::int32_t row = 0; row < top.Count(); ++row)
        nodes.push_back({top.Items(row), -1, row, -1});
    // The table grows while it is walked, which is what visits the deeper levels. With top chunks
    // A and B, where A has two children, A and B are nodes 0 and 1, the children become 2 and 3,
    // and A gets FirstChild 2.
    for (std::size_t n = 0; n < nodes.size(); ++n) {
        const TTmdChunkList& children = nodes[n].Chunk->Children();
        if (children.Count() == 0)
            continue;
        nodes[n].FirstChild = std::int32_t(nodes.size());
        std::int32_t row = 0;
        for (const auto& child : children)
            nodes.push_back({child.get(), std::int32_t(n), row++, -1});
    }
    return nodes;
}
