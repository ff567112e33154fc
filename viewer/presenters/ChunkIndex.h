#pragma once
// Which chunk owns a byte of the model file: a sorted interval index over the chunk tree,
// built once per load without recursion. The file is cut at every chunk's header start,
// payload start and end into runs, each owned by the deepest chunk whose header or payload
// covers it (the later chunk in file order when two of one depth overlap); a lookup is a
// binary search over the runs. The runs double as the hex view's colour bands.
#include "OrnByteBands.h"

#include <cstdint>
#include <memory>
#include <vector>

class TTmdChunk;
class TTmdChunkList;

// One chunk as the index sees it; spans are numbered in tree order (each chunk before its
// children, siblings in file order).
struct TChunkSpan {
    const TTmdChunk* Chunk = nullptr;  // not owned
    std::int32_t Depth = 0;            // 0 at the top level
    std::int32_t Parent = -1;          // span number of the parent, -1 at the top level
    std::int32_t Row = 0;              // position among its siblings
    std::int64_t Start = 0;            // the header's first byte
    std::int64_t PayloadStart = 0;     // after the header
    std::int64_t End = 0;              // one past the payload
};

class TChunkIndex {
public:
    TChunkIndex() = default;
    explicit TChunkIndex(const TTmdChunkList& top);

    // Span number of the deepest chunk whose header or payload holds the byte, or -1.
    std::int32_t Find(std::int64_t offset) const;
    const std::vector<TChunkSpan>& Spans() const { return FSpans; }
    // The colour bands of the runs: header or payload by the owner's depth.
    std::shared_ptr<const TOrnByteBands> Bands() const { return FBands; }
    // Rows from the top level down to the span, for finding its node in a tree.
    std::vector<int> PathOf(std::int32_t span) const;

private:
    std::vector<TChunkSpan> FSpans;
    std::vector<std::int32_t> FRunOwners;  // span number per run of FBands, -1 for none
    std::shared_ptr<const TOrnByteBands> FBands = std::make_shared<TOrnByteBands>();
};

// The spans of a tree in tree order, each with its range.
std::vector<TChunkSpan> ChunkSpansOf(const TTmdChunkList& top);
// The same answer as TChunkIndex::Find by looking at every span (for tests).
std::int32_t FindChunkByWalk(const std::vector<TChunkSpan>& spans, std::int64_t offset);
