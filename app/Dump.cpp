#include "Dump.h"

#include "BoneInspector.h"
#include "BoneTree.h"
#include "ChunkInspector.h"
#include "ErrorText.h"
#include "Files.h"
#include "Format.h"
#include "JsonWriter.h"
#include "ProgramInfo.h"
#include "zeltmdlib.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using TChunkIter = std::vector<std::unique_ptr<TTmdChunk>>::const_iterator;

// A walk over a chunk tree without recursion: Enter for each chunk before its children,
// Leave after them.
template <class TEnter, class TLeave>
void WalkChunks(const TTmdChunkList& top, TEnter enter, TLeave leave)
{
    std::vector<std::pair<TChunkIter, TChunkIter>> stack;
    stack.emplace_back(top.begin(), top.end());
    while (!stack.empty()) {
        auto& [it, end] = stack.back();
        if (it == end) {
            stack.pop_back();
            if (!stack.empty())
                leave();
            continue;
        }
        const TTmdChunk& chunk = **it;
        ++it;
        enter(chunk, static_cast<int>(stack.size()) - 1);
        stack.emplace_back(chunk.Children().begin(), chunk.Children().end());
    }
}

// The same over the bone tree.
template <class TEnter, class TLeave>
void WalkBones(const TBoneTree& tree, TEnter enter, TLeave leave)
{
    std::vector<std::pair<const std::vector<int>*, std::size_t>> stack;
    stack.emplace_back(&tree.Roots, 0);
    while (!stack.empty()) {
        auto& [list, pos] = stack.back();
        if (pos == list->size()) {
            stack.pop_back();
            if (!stack.empty())
                leave();
            continue;
        }
        const TBoneNode& node = tree.Nodes[(*list)[pos++]];
        enter(node, static_cast<int>(stack.size()) - 1);
        stack.emplace_back(&node.Children, 0);
    }
}

// The lines of a node, then the opening of its children; CloseNode ends both.
void WriteLinesAndOpenChildren(TJsonWriter& w, const std::vector<std::string>& lines)
{
    w.Key("lines");
    w.BeginArray();
    for (const std::string& line : lines)
        w.String(line);
    w.EndArray();
    w.Key("children");
    w.BeginArray();
}

void CloseNode(TJsonWriter& w)
{
    w.EndArray();
    w.EndObject();
}

// Whether the window's hex view can read the chunk's whole payload from a file of
// fileBytes bytes (-1: not known, taken as yes).
bool PayloadReadable(const TTmdChunk& chunk, std::int64_t fileBytes)
{
    const std::int64_t count = std::int64_t(chunk.Size()) - 8;
    return fileBytes < 0 || count <= 0 || std::int64_t(chunk.Offset()) + count <= fileBytes;
}

constexpr int MaxTextIndent = 32;   // levels; deeper bones show their level instead

void AppendIndent(std::string& out, int levels)
{
    out.append(2 * static_cast<std::size_t>(std::min(levels, MaxTextIndent)), ' ');
}

} // namespace

std::optional<std::string> LoadForDump(TTmd& tmd, const std::string& fileName)
{
    try {
        tmd.LoadFromFile(fileName);
        return std::nullopt;
    } catch (const std::exception& e) {
        return ErrorText(e);
    }
}

void WriteDumpJson(TJsonWriter& w, const std::string& fileName,
                   const std::optional<std::string>& error, const TTmd& tmd,
                   const TBoneTree& bones, std::int64_t fileBytes)
{
    w.BeginObject();
    w.Key("file");
    w.String(fileName);
    w.Key("error");
    if (error)
        w.String(*error);
    else
        w.Null();

    w.Key("chunks");
    w.BeginArray();
    std::string name;
    std::vector<std::string> lines;
    WalkChunks(
        tmd.Chunks(),
        [&](const TTmdChunk& chunk, int) {
            w.BeginObject();
            GetChunkName(static_cast<std::int32_t>(chunk.Id()), name);
            w.Key("name");
            w.String(name);
            w.Key("id");
            w.Int(chunk.Id());
            w.Key("offset");
            w.Int(chunk.Offset());
            w.Key("size");
            w.Int(chunk.Size());
            lines.clear();
            AppendChunkHeaderLines(chunk, lines);
            if (PayloadReadable(chunk, fileBytes))
                AppendChunkDecodedLines(chunk, lines);
            WriteLinesAndOpenChildren(w, lines);
        },
        [&] { CloseNode(w); });
    w.EndArray();

    w.Key("bones");
    w.BeginArray();
    WalkBones(
        bones,
        [&](const TBoneNode& node, int) {
            w.BeginObject();
            w.Key("text");
            w.String(node.Text);
            w.Key("index");
            w.Int(node.XFormObject->Index());
            WriteLinesAndOpenChildren(w, BoneInspectorLines(node));
        },
        [&] { CloseNode(w); });
    w.EndArray();
    w.EndObject();
}

void WriteDumpText(std::string& out, const std::string& fileName,
                   const std::optional<std::string>& error, const TTmd& tmd,
                   const TBoneTree& bones)
{
    out += fileName;
    out += '\n';

    // Pad the names so the numbers line up in columns.
    std::size_t nameWidth = std::strlen("Chunk");
    std::size_t chunkCount = 0;
    std::string name;
    WalkChunks(
        tmd.Chunks(),
        [&](const TTmdChunk& chunk, int depth) {
            GetChunkName(static_cast<std::int32_t>(chunk.Id()), name);
            nameWidth = std::max(nameWidth, 2 * static_cast<std::size_t>(depth) + name.size());
            ++chunkCount;
        },
        [] {});

    out += '\n';
    if (chunkCount == 0) {
        out += "No chunks.\n";
    } else {
        out += "Chunk";
        out.append(nameWidth - 5, ' ');
        out += "  Id    Offset    Size\n";
        WalkChunks(
            tmd.Chunks(),
            [&](const TTmdChunk& chunk, int depth) {
                GetChunkName(static_cast<std::int32_t>(chunk.Id()), name);
                const std::size_t start = out.size();
                out.append(2 * static_cast<std::size_t>(depth), ' ');
                out += name;
                out.append(nameWidth - (out.size() - start), ' ');
                out += Format("  %.4x  %.8x  %.8x\n", {chunk.Id(), chunk.Offset(), chunk.Size()});
            },
            [] {});
    }

    bool anyDecoded = false;
    std::vector<std::string> lines;
    WalkChunks(
        tmd.Chunks(),
        [&](const TTmdChunk& chunk, int) {
            lines.clear();
            AppendChunkDecodedLines(chunk, lines);
            if (lines.empty())
                return;
            if (!anyDecoded)
                out += "\nDecoded values\n";
            anyDecoded = true;
            GetChunkName(static_cast<std::int32_t>(chunk.Id()), name);
            out += Format("%s at offset %.8x\n", {std::string_view(name), chunk.Offset()});
            for (const std::string& line : lines) {
                out += "    ";
                out += line;
                out += '\n';
            }
        },
        [] {});

    if (!bones.Empty()) {
        out += "\nBones\n";
        WalkBones(
            bones,
            [&](const TBoneNode& node, int depth) {
                AppendIndent(out, depth);
                if (depth > MaxTextIndent)
                    out += Format("[level %d] ", {depth});
                out += node.Text.empty() ? std::string("(no name)") : node.Text;
                out += Format("  (index %d)\n", {node.XFormObject->Index()});
                for (const std::string& line : BoneInspectorLines(node)) {
                    AppendIndent(out, depth + 2);
                    out += line;
                    out += '\n';
                }
            },
            [] {});
    }

    if (error) {
        out += "\nError: ";
        out += *error;
        out += '\n';
    }
}

namespace {

constexpr std::string_view Usage = "usage: velmaro-dump [--json] FILE\n"
                                   "       velmaro-dump --help | --version\n";

bool WriteAll(std::FILE* f, const std::string& text)
{
    return std::fwrite(text.data(), 1, text.size(), f) == text.size() && std::fflush(f) == 0;
}

} // namespace

int RunDump(int argc, char** argv, std::FILE* out, std::FILE* err)
{
    if (const auto status = AnswerHelpOrVersion(argc, argv, "velmaro-dump", Usage, out, err))
        return *status;
    bool json = false;
    bool optionsDone = false;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (!optionsDone && arg == "--") {
            optionsDone = true;
        } else if (!optionsDone && arg == "--json") {
            json = true;
        } else if (!optionsDone && arg.size() > 1 && arg[0] == '-') {
            std::fprintf(err, "velmaro-dump: unknown option %s\n%s", argv[i], Usage.data());
            return dsUsage;
        } else {
            files.emplace_back(arg);
        }
    }
    if (files.size() != 1) {
        std::fputs(Usage.data(), err);
        return dsUsage;
    }
    const std::string& fileName = files.front();
    if (!FileExists(fileName)) {
        std::fprintf(err, "velmaro-dump: %s: no such file\n", fileName.c_str());
        return dsUsage;
    }

    try {
        TTmd tmd;
        const std::optional<std::string> error = LoadForDump(tmd, fileName);
        const TBoneTree bones = error ? TBoneTree() : BuildBoneTree(tmd);
        bool written;
        if (json) {
            TJsonWriter w(out);
            WriteDumpJson(w, fileName, error, tmd, bones, std::int64_t(FileSizeOf(fileName)));
            written = w.Finish();
        } else {
            std::string text;
            WriteDumpText(text, fileName, error, tmd, bones);
            written = WriteAll(out, text);
        }
        if (!written) {
            std::fprintf(err, "velmaro-dump: cannot write the output: %s\n", std::strerror(errno));
            return dsUsage;
        }
        return error ? dsLoadFailed : dsLoaded;
    } catch (const std::exception& e) {
        std::fprintf(err, "velmaro-dump: %s\n", ErrorText(e).c_str());
    }
    return dsUsage;
}
