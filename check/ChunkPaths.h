#pragma once
// The chunk tree as a table walked once without recursion, and chunk paths for findings:
// names from the top level down, with an index among same-named siblings where the name
// occurs more than once.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class TTmdChunk;
class TTmdChunkList;

class TChunkTable {
public:
    struct TNode {
        const TTmdChunk* Chunk;
        std::int32_t Parent;     // node number, -1 at the top level
        std::int32_t Position;   // among its siblings
    };

    // All chunks, a parent before its children, siblings in order.
    explicit TChunkTable(const TTmdChunkList& top);

    const std::vector<TNode>& Nodes() const { return FNodes; }
    // The node of a chunk that has children; -1 for any other.
    std::int32_t NodeOf(const TTmdChunk* chunk) const;
    std::string PathOf(std::int32_t node) const;
    // The path of a direct child of node's chunk (node -1: a top-level chunk).
    std::string PathOfChild(std::int32_t node, const TTmdChunk* child) const;

private:
    const TTmdChunkList& ListOf(std::int32_t node) const;
    // Label of the chunk at position in list: its name, with [i] when the name repeats.
    std::string Label(const TTmdChunkList& list, std::int32_t position) const;

    const TTmdChunkList& FTop;
    std::vector<TNode> FNodes;
    std::unordered_map<const TTmdChunk*, std::int32_t> FInner;
    // Per list asked about: each entry's index among its same-named siblings, -1 when unique.
    mutable std::unordered_map<const TTmdChunkList*, std::vector<std::int32_t>> FLabels;
};

// The label of a chunk: its name, and [index] when index >= 0.
std::string ChunkLabel(std::uint32_t id, std::int32_t index);
