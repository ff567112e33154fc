#include "ChunkPaths.h"

#include "TmdChunk.h"
#include "UConst.h"

#include <algorithm>

std::string ChunkLabel(std::uint32_t id, std::int32_t index)
{
    std::string label = GetChunkName(static_cast<std::int32_t>(id));
    if (index >= 0)
        label += '[' + std::to_string(index) + ']';
    return label;
}

TChunkTable::TChunkTable(const TTmdChunkList& top) : FTop(top)
{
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
        const std::int32_t position = level.Next++;
        const TTmdChunk* chunk = level.List->Items(position);
        const auto node = static_cast<std::int32_t>(FNodes.size());
        FNodes.push_back({chunk, level.Parent, position});
        if (chunk->Children().Count() > 0) {
            FInner.emplace(chunk, node);
            stack.push_back({&chunk->Children(), 0, node});
        }
    }
}

std::int32_t TChunkTable::NodeOf(const TTmdChunk* chunk) const
{
    const auto found = FInner.find(chunk);
    return found == FInner.end() ? -1 : found->second;
}

const TTmdChunkList& TChunkTable::ListOf(std::int32_t node) const
{
    return node < 0 ? FTop : FNodes[static_cast<std::size_t>(node)].Chunk->Children();
}

std::string TChunkTable::Label(const TTmdChunkList& list, std::int32_t position) const
{
    auto [entry, added] = FLabels.try_emplace(&list);
    std::vector<std::int32_t>& labels = entry->second;
    if (added) {
        std::unordered_map<std::uint32_t, std::int32_t> seen;
        labels.resize(static_cast<std::size_t>(list.Count()));
        for (std::int32_t i = 0; i < list.Count(); ++i)
            labels[static_cast<std::size_t>(i)] = seen[list.Items(i)->Id()]++;
        // Names met once lose their index.
        for (std::int32_t i = 0; i < list.Count(); ++i)
            if (seen[list.Items(i)->Id()] == 1)
                labels[static_cast<std::size_t>(i)] = -1;
    }
    return ChunkLabel(list.Items(position)->Id(), labels[static_cast<std::size_t>(position)]);
}

std::string TChunkTable::PathOf(std::int32_t node) const
{
    std::vector<std::string> labels;
    for (std::int32_t n = node; n >= 0; n = FNodes[static_cast<std::size_t>(n)].Parent) {
        const TNode& entry = FNodes[static_cast<std::size_t>(n)];
        labels.push_back(Label(ListOf(entry.Parent), entry.Position));
    }
    std::string path;
    for (auto it = labels.rbegin(); it != labels.rend(); ++it) {
        if (!path.empty())
            path += '/';
        path += *it;
    }
    return path;
}

std::string TChunkTable::PathOfChild(std::int32_t node, const TTmdChunk* child) const
{
    const TTmdChunkList& list = ListOf(node);
    for (std::int32_t i = 0; i < list.Count(); ++i)
        if (list.Items(i) == child) {
            std::string path = node < 0 ? std::string() : PathOf(node) + '/';
            return path + Label(list, i);
        }
    return node < 0 ? std::string() : PathOf(node);
}
