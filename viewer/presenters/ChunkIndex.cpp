/*
 * Turns the chunk tree into a flat list of spans and cuts the file into runs of bytes with one
 * owner and one colour band each. ChunkSpansOf walks the tree; the TChunkIndex constructor sweeps
 * over the spans' edges to build the runs, so that Find needs only the run at an offset. Where
 * spans overlap, Owns decides, both in the sweep and in FindChunkByWalk. A span's number is its
 * place in the list, and parents and run owners are stored as such numbers, so the list must keep
 * its order.
 */
#include "ChunkIndex.h"

#include "TmdChunk.h"

#include <algorithm>
#include <queue>
#include <utility>

// Walks depth first with a stack of its own, so deep nesting does not use up the call stack. A
// parent comes before its children: A holding B, followed by C, gives A as 0, B as 1 with parent
// 0, and C as 2 with parent -1.
std::vector<TChunkSpan> ChunkSpansOf(const TTmdChunkList& top)
{
    std::vector<TChunkSpan> spans;
    struct TLevel {
        const TTmdChunkList* List;
        std::int32_t Next;
        std::int32_t Parent;
    };
    std::vector<TLevel> stack{{&top, 0, -1}};
    while (!stack.empty()) {
        TLevel& level = stack.back();
        if (level.Next >= level.List->Count()) {
            stack.pop_back();
            continue;
        }
        // Moved on before the children are pushed, so that this level goes on with the next
        // sibling when they are done.
        const std::int32_t row = level.Next++;
        const TTmdChunk* chunk = level.List->Items(row);
        TChunkSpan span;
        span.Chunk = chunk;
        span.Depth = static_cast<std::int32_t>(stack.size()) - 1;
        span.Parent = level.Parent;
        span.Row = row;
        span.Start = chunk->HeaderOffset();
        span.PayloadStart = chunk->Offset();
        span.End = chunk->PayloadEndOffset();
        spans.push_back(span);
        const auto number = static_cast<std::int32_t>(spans.size()) - 1;
        if (chunk->Children().Count() > 0)
            stack.push_back({&chunk->Children(), 0, number});  // `level` is not used after this
    }
    return spans;
}

namespace {

// Which of two spans covering a byte owns it: the deeper, then the later.
bool Owns(const std::vector<TChunkSpan>& spans, std::int32_t a, std::int32_t b)
{
    // -1 stands for no owner yet, which any span beats.
    if (b < 0)
        return true;
    const auto& x = spans[std::size_t(a)];
    const auto& y = spans[std::size_t(b)];
    return x.Depth != y.Depth ? x.Depth > y.Depth : a > b;
}

}  // namespace

// Tests every span, with the end exclusive, so an empty span never matches; gives -1 where nothing
// covers the offset.
std::int32_t FindChunkByWalk(const std::vector<TChunkSpan>& spans, std::int64_t offset)
{
    std::int32_t best = -1;
    for (std::size_t i = 0; i < spans.size(); ++i)
        if (spans[i].Start <= offset && offset < spans[i].End && Owns(spans, std::int32_t(i), best))
            best = std::int32_t(i);
    return best;
}

// A parent with its header at 0, payload at 8 and end at 40, holding a child with 8, 16 and 30,
// gives five runs: parent header from 0, child header from 8, child payload from 16, parent
// payload from 30, and no owner from 40.
TChunkIndex::TChunkIndex(const TTmdChunkList& top) : FSpans(ChunkSpansOf(top))
{
    std::vector<std::int64_t> cuts;
    cuts.reserve(FSpans.size() * 3);
    for (const TChunkSpan& s : FSpans)
        cuts.insert(cuts.end(), {s.Start, s.PayloadStart, s.End});
    // Owner and band can change only at these offsets, so one look at each is enough.
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());

    // Spans by start; a heap of the spans that have begun, the owner on top; spans that
    // have ended leave the heap when they reach the top.
    std::vector<std::int32_t> byStart(FSpans.size());
    for (std::size_t i = 0; i < byStart.size(); ++i)
        byStart[i] = std::int32_t(i);
    std::stable_sort(byStart.begin(), byStart.end(), [this](std::int32_t a, std::int32_t b) {
        return FSpans[std::size_t(a)].Start < FSpans[std::size_t(b)].Start;
    });
    // The queue keeps its greatest element on top, so "a is lower than b" has to mean that b owns
    // the byte over a.
    auto lower = [this](std::int32_t a, std::int32_t b) { return Owns(FSpans, b, a); };
    std::priority_queue<std::int32_t, std::vector<std::int32_t>, decltype(lower)> open(lower);

    std::vector<std::int64_t> starts;
    std::vector<std::int32_t> bands;
    std::size_t next = 0;
    for (const std::int64_t cut : cuts) {
        // Begun spans are added before ended ones are removed, so an empty span is gone again
        // within the same cut.
        while (next < byStart.size() && FSpans[std::size_t(byStart[next])].Start <= cut)
            open.push(byStart[next++]);
        while (!open.empty() && FSpans[std::size_t(open.top())].End <= cut)
            open.pop();
        const std::int32_t owner = open.empty() ? -1 : open.top();
        std::int32_t band = NoBand;
        if (owner >= 0) {
            const TChunkSpan& s = FSpans[std::size_t(owner)];
            band = cut < s.PayloadStart ? HeaderBand(s.Depth) : PayloadBand(s.Depth);
        }
        // The band is compared too, because a chunk's header and payload have the same owner but
        // need separate runs.
        if (!FRunOwners.empty() && FRunOwners.back() == owner && bands.back() == band)
            continue;  // the same run goes on
        starts.push_back(cut);
        FRunOwners.push_back(owner);
        bands.push_back(band);
    }
    FBands = std::make_shared<TOrnByteBands>(std::move(starts), std::move(bands));
}

// FRunOwners has one entry for each run of FBands, in the same order. From the last cut on, every
// span has ended, so the last run's owner is -1.
std::int32_t TChunkIndex::Find(std::int64_t offset) const
{
    const std::int64_t run = FBands->RunAt(offset);
    return run < 0 ? -1 : FRunOwners[std::size_t(run)];
}

// Climbs from the span to the top level and turns the rows round: the second child of the first
// top chunk gives 0, 1. A negative span gives an empty path.
std::vector<int> TChunkIndex::PathOf(std::int32_t span) const
{
    std::vector<int> rows;
    for (std::int32_t s = span; s >= 0; s = FSpans[std::size_t(s)].Parent)
        rows.push_back(FSpans[std::size_t(s)].Row);
    std::reverse(rows.begin(), rows.end());
    return rows;
}
