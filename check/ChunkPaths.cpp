/*
 * Turns a chunk's place in the tree into a readable path. The constructor numbers the chunks that
 * have children and records each one's parent and position; PathOf then climbs those records to
 * the top level and joins the labels. Labels come from per-list data worked out on first use and
 * cached, so even const calls may change the table. It keeps pointers into the tree, which must
 * stay alive and unchanged as long as the table is used.
 */
#include "ChunkPaths.h"

#include "TmdChunk.h"
#include "UConst.h"

std::string ChunkLabel(std::uint32_t id, std::int32_t index)
{
    std::string label = GetChunkName(static_cast<std::int32_t>(id));
    if (index >= 0)
        label += '[' + std::to_string(index) + ']';
    return label;
}

TChunkTable::TChunkTable(const TTmdChunkList& top) : FTop(top)
{
    // Breadth first over the lists: a node's children are looked at once it is in the table.
    // Iterated, not indexed: this touches every chunk of the model.
    const auto addNodes = [this](const TTmdChunkList& list, std::int32_t parent) {
        std::int32_t position = 0;
        for (const TTmdChunkRef& chunk : list) {
            if (chunk->Children().Count() > 0)
                FNodes.push_back({chunk.get(), {parent, position}});
            ++position;
        }
    };
    addNodes(top, -1);
    // The loop appends to the vector it runs over, so it goes by index and asks for the size again
    // each round; iterators would not survive a reallocation.
    for (std::size_t n = 0; n < FNodes.size(); ++n)
        addNodes(FNodes[n].Chunk->Children(), std::int32_t(n));
    FNodeOf.reserve(FNodes.size());
    for (std::size_t n = 0; n < FNodes.size(); ++n)
        FNodeOf.emplace(FNodes[n].Chunk, std::int32_t(n));
}

const TTmdChunkList& TChunkTable::ListOf(std::int32_t node) const
{
    return node < 0 ? FTop : FNodes[static_cast<std::size_t>(node)].Chunk->Children();
}

std::int32_t TChunkTable::NodeOf(const TTmdChunk* chunk) const
{
    const auto found = FNodeOf.find(chunk);
    return found == FNodeOf.end() ? -1 : found->second;
}

const TChunkTable::TListInfo& TChunkTable::Info(const TTmdChunkList& list) const
{
    auto [entry, added] = FLists.try_emplace(&list);
    TListInfo& info = entry->second;
    if (added) {
        std::unordered_map<std::uint32_t, std::int32_t> seen;
        info.Labels.resize(static_cast<std::size_t>(list.Count()));
        for (std::int32_t i = 0; i < list.Count(); ++i) {
            // Numbers same-named siblings from 0 and leaves the totals in seen. Chunks A, B, A get
            // 0, 0, 1; the second loop then sets B to -1, giving the labels A[0], B, A[1].
            info.Labels[static_cast<std::size_t>(i)] = seen[list.Items(i)->Id()]++;
            info.Positions.emplace(list.Items(i), i);
        }
        // Names met once lose their index.
        for (std::int32_t i = 0; i < list.Count(); ++i)
            if (seen[list.Items(i)->Id()] == 1)
                info.Labels[static_cast<std::size_t>(i)] = -1;
    }
    return info;
}

std::string TChunkTable::Label(const TTmdChunkList& list, std::int32_t position) const
{
    return ChunkLabel(list.Items(position)->Id(),
                      Info(list).Labels[static_cast<std::size_t>(position)]);
}

std::string TChunkTable::PathOf(const TChunkPlace& place) const
{
    // Labels are gathered from the chunk upwards and joined in reverse. The climb ends because a
    // parent's node number is always lower than its child's.
    std::vector<std::string> labels{Label(ListOf(place.Parent), place.Position)};
    for (std::int32_t n = place.Parent; n >= 0;
         n = FNodes[static_cast<std::size_t>(n)].Place.Parent) {
        const TChunkPlace& up = FNodes[static_cast<std::size_t>(n)].Place;
        labels.push_back(Label(ListOf(up.Parent), up.Position));
    }
    std::string path;
    for (auto it = labels.rbegin(); it != labels.rend(); ++it) {
        if (!path.empty())
            path += '/';
        path += *it;
    }
    return path;
}

std::string TChunkTable::PathOfNode(std::int32_t node) const
{
    return PathOf(FNodes[static_cast<std::size_t>(node)].Place);
}

std::string TChunkTable::PathOfChild(std::int32_t node, const TTmdChunk* child) const
{
    const TListInfo& info = Info(ListOf(node));
    const auto found = info.Positions.find(child);
    // A chunk that is not directly in this list falls back to the node's own path, or to an empty
    // path at the top level.
    if (found == info.Positions.end())
        return node < 0 ? std::string() : PathOfNode(node);
    return PathOf({node, found->second});
}
