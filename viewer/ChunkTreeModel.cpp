#include "ChunkTreeModel.h"

#include "ShownTree.h"
#include "TmdChunk.h"
#include "UConst.h"

#include <algorithm>
#include <cstddef>
#include <new>

// The reader refuses deeper nesting, so the tree view never lays out more levels than it
// can (the bone tree caps its levels for the same reason).
static_assert(TTmdChunkList::MaxDepth <= TShownTree::MaxDepth);

namespace {

// What Qt's tree view allocates per row it lays out (its item record of 40 bytes, in a list
// whose capacity grows to a power of two, old and new copies side by side while it grows),
// with room to spare. The view does not check that allocation, so it is made here first: a
// tree too big for the memory at hand is refused with the out-of-memory error before the
// view is asked.
constexpr std::size_t ViewBytesPerRow = 128;

void RefuseRowsBeyondMemory(std::size_t rows)
{
    // Reserved and handed back untouched: it costs address space, not memory. Held in a
    // volatile so that the compiler cannot leave out the pair.
    void* volatile room = ::operator new(rows* ViewBytesPerRow);
    ::operator delete(room);
}

}  // namespace

void TChunkTreeModel::Clear()
{
    beginResetModel();
    FStarts = {};
    FTop = nullptr;
    endResetModel();
}

void TChunkTreeModel::Build(const TTmdChunkList& top)
{
    // The view lays out the top level and the first node's children, which the window opens.
    RefuseRowsBeyondMemory(std::size_t(top.Count()) +
                           (top.Count() > 0 ? std::size_t(top.Items(0)->Children().Count()) : 0));
    std::vector<std::int32_t> starts = StartsOf(top);
    beginResetModel();
    FStarts.swap(starts);
    FTop = &top;
    endResetModel();
}

std::int32_t TChunkTreeModel::ParentOf(std::int32_t node) const
{
    if (node < FTop->Count())
        return -1;
    // The last node whose children start at or before this one.
    const auto after = std::upper_bound(FStarts.begin(), FStarts.end() - 1, node);
    return std::int32_t(after - FStarts.begin()) - 1;
}

TTmdChunk* TChunkTreeModel::ChunkOf(std::int32_t node) const
{
    // The rows from this node up to the top level, then down again (the reader bounds the depth).
    std::int32_t rows[TTmdChunkList::MaxDepth + 1];
    int depth = 0;
    for (std::int32_t p = ParentOf(node); p >= 0; node = p, p = ParentOf(p))
        rows[depth++] = node - FStarts[std::size_t(p)];
    TTmdChunk* chunk = FTop->Items(node);
    while (depth > 0)
        chunk = chunk->Children().Items(rows[--depth]);
    return chunk;
}

TTmdChunk* TChunkTreeModel::ChunkAt(const QModelIndex& index) const
{
    return index.isValid() ? ChunkOf(std::int32_t(index.internalId())) : nullptr;
}

QModelIndex TChunkTreeModel::IndexOf(const TTmdChunk* chunk) const
{
    if (!FTop)
        return {};
    // A walk over the chunks, depth first with an explicit stack, keeping each level's node.
    struct TLevel {
        const TTmdChunkList* List;
        std::int32_t Row;
        std::int32_t First;  // the node number of the list's first chunk
    };
    std::vector<TLevel> stack{{FTop, 0, 0}};
    while (!stack.empty()) {
        TLevel& level = stack.back();
        if (level.Row >= level.List->Count()) {
            stack.pop_back();
            continue;
        }
        const std::int32_t row = level.Row++;
        const std::int32_t node = level.First + row;
        const TTmdChunk* item = level.List->Items(row);
        if (item == chunk)
            return createIndex(row, 0, quintptr(node));
        if (item->Children().Count() > 0)
            stack.push_back({&item->Children(), 0, FStarts[std::size_t(node)]});
    }
    return {};
}

QModelIndex TChunkTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column != 0 || row < 0 || row >= rowCount(parent))
        return {};
    if (!parent.isValid())
        return createIndex(row, 0, quintptr(row));
    return createIndex(row, 0, quintptr(FStarts[parent.internalId()] + row));
}

QModelIndex TChunkTreeModel::parent(const QModelIndex& child) const
{
    if (!child.isValid())
        return {};
    const std::int32_t p = ParentOf(std::int32_t(child.internalId()));
    if (p < 0)
        return {};
    const std::int32_t grand = ParentOf(p);
    return createIndex(grand < 0 ? p : p - FStarts[std::size_t(grand)], 0, quintptr(p));
}

int TChunkTreeModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return FTop ? FTop->Count() : 0;
    if (parent.column() != 0)
        return 0;
    const std::size_t n = parent.internalId();
    return FStarts[n + 1] - FStarts[n];
}

QVariant TChunkTreeModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || role != Qt::DisplayRole)
        return {};
    const TTmdChunk* chunk = ChunkAt(index);
    return QString::fromStdString(GetChunkName(std::int32_t(chunk->Id())));
}

std::vector<std::int32_t> TChunkTreeModel::StartsOf(const TTmdChunkList& top)
{
    // The chunks in node order, for as long as the table is filled.
    std::vector<const TTmdChunk*> order;
    order.reserve(CountChunks(top));
    for (const auto& chunk : top)
        order.push_back(chunk.get());
    std::vector<std::int32_t> starts;
    starts.reserve(order.capacity() + 1);
    for (std::size_t n = 0; n < order.size(); ++n) {
        starts.push_back(std::int32_t(order.size()));
        for (const auto& child : order[n]->Children())
            order.push_back(child.get());
    }
    starts.push_back(std::int32_t(order.size()));
    return starts;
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
