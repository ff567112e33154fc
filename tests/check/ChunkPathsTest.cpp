// The paths of findings: every chunk of a tree with names repeated at several levels, with and
// without children, against paths worked out by a plain walk.
#include "ChunkPaths.h"
#include "CheckTestSupport.h"
#include "TmdWriter.h"
#include "zeltmdlib.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

using checktest::TTempFolder;
using namespace tmdwrite;

// Each chunk's path the slow way: labels counted per list, names from the top down.
std::vector<std::pair<const TTmdChunk*, std::string>> ReferencePaths(const TTmdChunkList& top)
{
    std::vector<std::pair<const TTmdChunk*, std::string>> out;
    std::vector<std::pair<const TTmdChunkList*, std::string>> lists{{&top, ""}};
    while (!lists.empty()) {
        const auto [list, prefix] = lists.back();
        lists.pop_back();
        std::map<std::uint32_t, int> total, seen;
        for (std::int32_t i = 0; i < list->Count(); ++i)
            ++total[list->Items(i)->Id()];
        for (std::int32_t i = 0; i < list->Count(); ++i) {
            const TTmdChunk* chunk = list->Items(i);
            std::string label = GetChunkName(std::int32_t(chunk->Id()));
            const int index = seen[chunk->Id()]++;
            if (total[chunk->Id()] > 1)
                label += "[" + std::to_string(index) + "]";
            const std::string path = prefix.empty() ? label : prefix + "/" + label;
            out.emplace_back(chunk, path);
            lists.emplace_back(&chunk->Children(), path);
        }
    }
    return out;
}

TEST(ChunkPaths, EveryChunkHasThePathAPlainWalkGives)
{
    const std::string bytes = Bytes([](TTmdWriter& w) {
        w.Header().Begin(ID_MAIN);
        w.Begin(ID_NOTEBLOCK).Chunk(ID_NOTETRACK, "a").Chunk(ID_NOTETRACK, "b");
        w.Begin(ID_NOTEBLOCK).Chunk(ID_NOTETRACK, "c").End().Chunk(0x1234).End();
        w.Begin(ID_NOTEBLOCK)
            .Begin(ID_NOTEBLOCK)
            .Begin(ID_NOTEBLOCK)
            .Chunk(ID_NOTETRACK, "d")
            .End()
            .End();
        w.Begin(ID_NOTEBLOCK).End().Chunk(ID_NOTETRACK, "e").End();
        w.Begin(ID_NOTEBLOCK).End();  // a third NOTEBLOCK, without children
        w.Chunk(ID_NOTETRACK, "f");
        w.End().Chunk(0x1234).Chunk(0x1234, "g");
    });
    TTempFolder folder;
    TTmd tmd;
    tmd.LoadFromFile(folder.Write("paths.TMD", bytes));
    const TChunkTable table(tmd.Chunks());

    const auto expected = ReferencePaths(tmd.Chunks());
    ASSERT_EQ(expected.size(), 17u);
    std::map<const TTmdChunk*, std::string> byChunk(expected.begin(), expected.end());
    // Found from its place, and as a child of its parent's node; a node for chunks with children.
    std::size_t seen = 0;
    for (std::int32_t parent = -1; parent < std::int32_t(table.Nodes().size()); ++parent) {
        const TTmdChunkList& list = table.ListOf(parent);
        for (std::int32_t position = 0; position < list.Count(); ++position) {
            const TTmdChunk* chunk = list.Items(position);
            ++seen;
            EXPECT_EQ(table.PathOf({parent, position}), byChunk[chunk]);
            EXPECT_EQ(table.PathOfChild(parent, chunk), byChunk[chunk]);
            EXPECT_EQ(table.NodeOf(chunk) >= 0, chunk->Children().Count() > 0) << byChunk[chunk];
        }
    }
    EXPECT_EQ(seen, expected.size());
    EXPECT_EQ(byChunk[tmd.Chunks().Items(2)], "Unknown[1]");
    const TTmdChunk* deepest =
        tmd.Main()->Children().Items(1)->Children().Items(0)->Children().Items(0)->Children().Items(
            0);
    EXPECT_EQ(byChunk[deepest], "MAIN/NOTEBLOCK[1]/NOTEBLOCK[0]/NOTEBLOCK/NOTETRACK");
}

}  // namespace
