#pragma once
// The chunk tree, node for node, over a node table that mirrors the chunks without copying
// them. A new table is built before the model resets, so a failed build (out of memory)
// leaves the model and its view as they were; so is a tree refused because Qt's view could
// not lay it out in the memory at hand.
#include "TreeModelBase.h"

#include <cstdint>
#include <vector>

class TTmdChunk;
class TTmdChunkList;

class TChunkTreeModel : public TTreeModelBase {
public:
    using TTreeModelBase::TTreeModelBase;

    void Clear();
    void Build(const TTmdChunkList& top);

    TTmdChunk* ChunkAt(const QModelIndex& index) const;
    // The node of a chunk, or none; a walk over the chunks, for a click.
    QModelIndex IndexOf(const TTmdChunk* chunk) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    // Nodes are numbered breadth first, so that the children of a node have consecutive
    // numbers: the top level from 0, then the children of node 0, those of node 1, and so on.
    // The table holds, per node, the number of its first child (where its children would
    // start, had it any) and, at the end, the number of nodes: four bytes a node, which the
    // rest follows from (a node's parent by a binary search, its chunk through its parent's).
    std::int32_t ParentOf(std::int32_t node) const;
    TTmdChunk* ChunkOf(std::int32_t node) const;
    static std::size_t CountChunks(const TTmdChunkList& top);
    static std::vector<std::int32_t> StartsOf(const TTmdChunkList& top);

    const TTmdChunkList* FTop = nullptr;  // not owned
    std::vector<std::int32_t> FStarts;
};
