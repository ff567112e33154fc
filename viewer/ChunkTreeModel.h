#pragma once
// The chunk tree, node for node, over a node table that mirrors the chunks without copying
// them. A new table is built before the model resets, so a failed build (out of memory)
// leaves the model and its view as they were.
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
    // The node of a chunk, or none; a walk over the table, for a click.
    QModelIndex IndexOf(const TTmdChunk* chunk) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    // Nodes are numbered so that the children of a node have consecutive numbers: the table
    // is filled breadth first, without recursion, and is allocated once at its final size.
    struct TNode {
        TTmdChunk* Chunk;         // not owned
        std::int32_t Parent;      // node number, -1 at the top level
        std::int32_t Row;         // position among its siblings
        std::int32_t FirstChild;  // node number of its first child, -1 without children
    };

    static std::size_t CountChunks(const TTmdChunkList& top);
    static std::vector<TNode> NodesOf(const TTmdChunkList& top);

    std::vector<TNode> FNodes;
    int FTopCount = 0;
};
