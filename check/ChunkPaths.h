#pragma once
// Where chunks stand in the tree, for the paths of findings: names from the top level down,
// with an index among same-named siblings where the name occurs more than once. Only chunks
// with children get a node of their own; any chunk is found as a child of a node.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class TTmdChunk;
class TTmdChunkList;

// A chunk's place: its parent's node (-1 at the top level) and its position among the
// parent's children.
struct TChunkPlace {
    std::int32_t Parent = -1;
    std::int32_t Position = 0;
};

class TChunkTable {
public:
    struct TNode {
        const TTmdChunk* Chunk;
        TChunkPlace Place;
    };

    // Walks the tree once, without recursion: every chunk with children, a parent before
    // its children.
    explicit TChunkTable(const TTmdChunkList& top);

    const std::vector<TNode>& Nodes() const { return FNodes; }
    // The list of the children of node (-1: the top level).
    const TTmdChunkList& ListOf(std::int32_t node) const;
    // The node of a chunk with children; -1 for any other.
    std::int32_t NodeOf(const TTmdChunk* chunk) const;

    std::string PathOf(const TChunkPlace& place) const;
    std::string PathOfNode(std::int32_t node) const;
    // The path of a direct child of node's chunk (node -1: a top-level chunk).
    std::string PathOfChild(std::int32_t node, const TTmdChunk* child) const;

private:
    // Label of the chunk at position in list: its name, with [i] when the name repeats.
    std::string Label(const TTmdChunkList& list, std::int32_t position) const;

    const TTmdChunkList& FTop;
    std::vector<TNode> FNodes;
    std::unordered_map<const TTmdChunk*, std::int32_t> FNodeOf;
    // Per list asked about: each entry's index among its same-named siblings, -1 when unique,
    // and the position of each chunk in it.
    struct TListInfo {
        std::vector<std::int32_t> Labels;
        std::unordered_map<const TTmdChunk*, std::int32_t> Positions;
    };
    const TListInfo& Info(const TTmdChunkList& list) const;
    mutable std::unordered_map<const TTmdChunkList*, TListInfo> FLists;
};

// The label of a chunk: its name, and [index] when index >= 0.
std::string ChunkLabel(std::uint32_t id, std::int32_t index);
