#include "Dump.h"

#include "CheckCommand.h"

#include "BoneInspector.h"
#include "BoneTree.h"
#include "ChunkInspector.h"
#include "Errors.h"
#include "Files.h"
#include "Format.h"
#include "JsonWriter.h"
#include "OrderedOutput.h"
#include "ProgramInfo.h"
#include "TerminalText.h"
#include "TmdGeometry.h"
#include "zeltmdlib.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <memory>
#include <cerrno>
#include <sys/stat.h>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using TChunkIter = TTmdChunkList::const_iterator;

// A chunk in the order of the document, with its level and the position of its parent (-1 at
// the top): what a range of chunks needs to be written without the ranges before it. A file
// holds fewer than 2^31 chunks, since their offsets are 32 bits.
struct TDumpEntry {
    const TTmdChunk* Chunk;
    std::int32_t Depth;
    std::int32_t Parent;
};

// A walk over a chunk tree without recursion, in the order of the document, one chunk at a
// time (so that ranges can be handed out as it goes).
class TChunkWalk {
public:
    explicit TChunkWalk(const TTmdChunkList& top) { FStack.emplace_back(top.begin(), top.end()); }

    bool Next(TDumpEntry& entry)
    {
        while (!FStack.empty()) {
            auto& [it, end] = FStack.back();
            if (it == end) {
                FStack.pop_back();
                continue;
            }
            const TTmdChunk& chunk = **it;
            ++it;
            const auto depth = static_cast<std::int32_t>(FStack.size()) - 1;
            if (FOpen.size() <= static_cast<std::size_t>(depth))
                FOpen.resize(static_cast<std::size_t>(depth) + 1);
            FOpen[static_cast<std::size_t>(depth)] = FCount;
            entry = {&chunk, depth, depth > 0 ? FOpen[static_cast<std::size_t>(depth) - 1] : -1};
            ++FCount;
            // Most chunks have no children: their lists are not entered.
            const TTmdChunkList& children = chunk.Children();
            if (children.begin() != children.end())
                FStack.emplace_back(children.begin(), children.end());
            return true;
        }
        return false;
    }

private:
    std::vector<std::pair<TChunkIter, TChunkIter>> FStack;
    std::vector<std::int32_t> FOpen;  // the position of the last chunk of each level
    std::int32_t FCount = 0;
};

// The same order without the positions: a run of siblings stays in registers until a chunk
// with children interrupts it.
template <class TEnter> void WalkChunks(const TTmdChunkList& top, TEnter enter)
{
    std::vector<std::pair<TChunkIter, TChunkIter>> stack;
    stack.emplace_back(top.begin(), top.end());
    while (!stack.empty()) {
        auto [it, end] = stack.back();
        stack.pop_back();
        const auto depth = static_cast<int>(stack.size());
        while (it != end) {
            const TTmdChunk& chunk = **it++;
            enter(chunk, depth);
            const TTmdChunkList& children = chunk.Children();
            if (children.begin() != children.end()) {
                stack.emplace_back(it, end);
                stack.emplace_back(children.begin(), children.end());
                break;
            }
        }
    }
}

// A walk over the bone tree: Enter for each bone before its children, Leave after them.
template <class TEnter, class TLeave>
void WalkBones(const TBoneTree& tree, TEnter enter, TLeave leave)
{
    // Children are indexes into tree.Nodes, so a list and a position stand in for the iterator
    // pair. The position is advanced before the push for the same reason as in WalkChunks.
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

void CloseNode(TJsonWriter& w)
{
    // Closes the children array first and then the node's object, the reverse of how the enter
    // step opened them.
    w.EndArray();
    w.EndObject();
}

// Whether the window's hex view can read the chunk's whole payload from a file of
// fileBytes bytes (-1: not known, taken as yes).
bool PayloadReadable(const TTmdChunk& chunk, std::int64_t fileBytes)
{
    return fileBytes < 0 || chunk.PayloadEndOffset() <= fileBytes;
}

constexpr int MaxTextIndent = 32;  // levels; deeper bones show their level instead

}  // namespace

std::optional<std::string> LoadForDump(TTmd& tmd, const std::string& fileName)
{
    try {
        // On failure tmd stays with the caller, who goes on to print the chunks it holds.
        tmd.LoadFromFile(fileName);
        return std::nullopt;
    } catch (const std::exception& e) {
        return ErrorText(e);
    }
}

namespace {

// The member names and the header lines' prefixes, escaped once.
const TJsonKey KeyName("name"), KeyId("id"), KeyOffset("offset"), KeySize("size"),
    KeyLines("lines"), KeyChildren("children"), KeyText("text"), KeyIndex("index"),
    KeyParent("parent"), LineId("ChunkID: "), LineOffset("Offset: "), LineSize("Size: ");

// A chunk's name as a JSON string, escaped once per identifier: most files have few kinds.
const TJsonKey& QuotedChunkName(std::uint32_t id)
{
    struct TEntry {
        std::uint32_t Id;
        std::unique_ptr<TJsonKey> Name;
    };
    thread_local std::array<TEntry, 64> cache;  // outputs are formatted on several threads
    TEntry& entry = cache[(id ^ (id >> 6) ^ (id >> 12)) & 63];
    if (!entry.Name || entry.Id != id) {
        entry.Name = std::make_unique<TJsonKey>(ChunkNameOf(static_cast<std::int32_t>(id)));
        entry.Id = id;
    }
    return *entry.Name;
}

// The inspector lines of a chunk as the window shows them, straight into the writer: the
// header lines, then the decoded values when the payload is on disk.
void WriteChunkLines(TJsonWriter& w, const TTmdChunk& chunk, std::int64_t fileBytes,
                     std::vector<std::string>& decoded)
{
    w.Key(KeyLines);
    w.BeginArray();
    w.HexString(LineId, chunk.Id(), 4);
    w.HexString(LineOffset, chunk.Offset(), 8);
    w.HexString(LineSize, static_cast<std::uint32_t>(chunk.Size()), 8);
    w.String("");
    decoded.clear();
    if (PayloadReadable(chunk, fileBytes))
        AppendChunkDecodedLines(chunk, decoded);
    for (const std::string& line : decoded)
        w.String(line);
    w.EndArray();
}

void WriteChunkFields(TJsonWriter& w, const TTmdChunk& chunk, std::int64_t fileBytes,
                      std::vector<std::string>& decoded)
{
    // The object is left open: the nested form adds children and closes it in CloseNode, the flat
    // form adds the parent and closes it in WriteParent.
    w.BeginObject();
    w.Key(KeyName);
    w.String(QuotedChunkName(chunk.Id()));
    w.Key(KeyId);
    w.Int(chunk.Id());
    w.Key(KeyOffset);
    w.Int(chunk.Offset());
    w.Key(KeySize);
    w.Int(chunk.Size());
    WriteChunkLines(w, chunk, fileBytes, decoded);
}

void WriteBoneFields(TJsonWriter& w, const TBoneNode& node)
{
    // Left open for the caller, like the object in WriteChunkFields. The node must have an
    // XFormObject, as it is dereferenced without a test.
    w.BeginObject();
    w.Key(KeyText);
    w.String(node.Text);
    w.Key(KeyIndex);
    w.Int(node.XFormObject->Index());
    w.Key(KeyLines);
    w.BeginArray();
    for (const std::string& line : BoneInspectorLines(node))
        w.String(line);
    w.EndArray();
}

void WriteDocumentHead(TJsonWriter& w, const std::string& fileName,
                       const std::optional<std::string>& error)
{
    // The document's object stays open for the chunks and bones; the caller ends it.
    w.BeginObject();
    w.Key("file");
    w.String(fileName);
    w.Key("error");
    if (error)
        w.String(*error);
    else
        w.Null();
}

// The parent's position in a flat list: the entry of the level above, or null at the top.
void WriteParent(TJsonWriter& w, std::vector<std::int64_t>& open, int depth, std::int64_t index)
{
    w.Key(KeyParent);
    // open holds the list position of the latest entry at each level. The walk goes down one level
    // at a time, so this cuts off finished branches and leaves the parent last. With entry 0 at
    // depth 0 and entries 1 and 2 at depth 1, entry 2 cuts {0, 1} to {0}, writes parent 0 and
    // leaves {0, 2}.
    open.resize(static_cast<std::size_t>(depth));
    if (depth > 0)
        w.Int(open.back());
    else
        w.Null();
    open.push_back(index);
    w.EndObject();
}

}  // namespace

namespace {

// A range of the chunk list, and the level of the chunk before it (-1: none); on cache lines of
// its own, since its thread writes to it for every chunk.
struct alignas(128) TDumpRange {
    std::vector<TDumpEntry> Entries;
    std::int32_t DepthBefore = -1;
    std::vector<std::string> Decoded;
};

// The chunk list of a document, formatted in ranges on all cores and written in order through
// w; part(rangeWriter, entry, depthBefore, decoded) writes one chunk. Returns the level of the
// last chunk (-1: none).
template <class TPart> std::int32_t WriteChunkList(TJsonWriter& w, const TTmd& tmd, TPart part)
{
    constexpr std::size_t RangeItems = 2048;
    // The writing thread and three formatting ones keep up with a file; more only slow the
    // writes down.
    constexpr std::size_t Threads = 4;
    TChunkWalk walk(tmd.Chunks());
    std::vector<TDumpRange> ranges(OrderedSlots(Threads));
    std::int32_t last = -1;
    FormatRangesInOrder(
        ranges.size(),
        [&](std::size_t slot) {
            TDumpRange& range = ranges[slot];
            range.Entries.resize(RangeItems);
            range.DepthBefore = last;
            std::size_t n = 0;
            while (n < RangeItems && walk.Next(range.Entries[n]))
                ++n;
            range.Entries.resize(n);
            if (n > 0)
                last = range.Entries.back().Depth;
            return n > 0;
        },
        [&](std::size_t slot, TOutBuffer& text) {
            TJsonWriter writer(text);
            TDumpRange& range = ranges[slot];
            std::int32_t before = range.DepthBefore;
            for (const TDumpEntry& entry : range.Entries) {
                part(writer, entry, before, range.Decoded);
                before = entry.Depth;
            }
        },
        [&](std::string_view text) { w.Raw(text); }, Threads);
    return last;
}

// The closings of the chunks that an entry at depth leaves, after one at before.
void CloseChunks(TJsonWriter& w, std::int32_t before, std::int32_t depth)
{
    for (std::int32_t k = depth; k <= before; ++k)
        w.Raw("]}");
}

}  // namespace

void WriteDumpJson(TJsonWriter& w, const std::string& fileName,
                   const std::optional<std::string>& error, const TTmd& tmd, const TBoneTree& bones,
                   std::int64_t fileBytes)
{
    WriteDocumentHead(w, fileName, error);
    w.Key("chunks");
    w.BeginArray();
    const std::int32_t last = WriteChunkList(
        w, tmd,
        [&](TJsonWriter& range, const TDumpEntry& entry, std::int32_t before, auto& decoded) {
            // The nodes the previous chunk leaves are closed before this one: the last chunk of
            // a range does not know the first of the next.
            CloseChunks(range, before, entry.Depth);
            range.Continue(entry.Depth <= before);
            WriteChunkFields(range, *entry.Chunk, fileBytes, decoded);
            range.Key(KeyChildren);
            range.BeginArray();
        });
    CloseChunks(w, last, 0);
    w.EndArray();

    w.Key("bones");
    w.BeginArray();
    WalkBones(
        bones,
        [&](const TBoneNode& node, int) {
            WriteBoneFields(w, node);
            w.Key(KeyChildren);
            w.BeginArray();
        },
        [&] { CloseNode(w); });
    w.EndArray();
    w.EndObject();
}

void WriteDumpJsonFlat(TJsonWriter& w, const std::string& fileName,
                       const std::optional<std::string>& error, const TTmd& tmd,
                       const TBoneTree& bones, std::int64_t fileBytes)
{
    WriteDocumentHead(w, fileName, error);
    w.Key("chunks");
    w.BeginArray();
    WriteChunkList(
        w, tmd,
        [&](TJsonWriter& range, const TDumpEntry& entry, std::int32_t before, auto& decoded) {
            range.Continue(before >= 0);
            WriteChunkFields(range, *entry.Chunk, fileBytes, decoded);
            range.Key(KeyParent);
            if (entry.Parent >= 0)
                range.Int(entry.Parent);
            else
                range.Null();
            range.EndObject();
        });
    w.EndArray();

    std::vector<std::int64_t> open;
    std::int64_t index = 0;
    w.Key("bones");
    w.BeginArray();
    WalkBones(
        bones,
        [&](const TBoneNode& node, int depth) {
            WriteBoneFields(w, node);
            WriteParent(w, open, depth, index++);
        },
        [] {});
    w.EndArray();
    w.EndObject();
}

namespace {

// Where the text dump goes: the caller's string, or a file in blocks.
class TTextSink {
public:
    explicit TTextSink(std::string& into) : FOut(into) {}
    explicit TTextSink(std::FILE* out) : FOut(out) {}

    TTextSink& operator+=(std::string_view text)
    {
        FOut.Append(text);
        return *this;
    }
    TTextSink& operator+=(char c)
    {
        FOut.Append(c);
        return *this;
    }
    // A text from the file or the command line, its control characters escaped.
    void Text(std::string_view text)
    {
        FEscaped.clear();
        AppendTerminalText(FEscaped, text);
        FOut.Append(FEscaped);
    }
    void Spaces(std::size_t n)
    {
        std::memset(FOut.Room(n), ' ', n);
        FOut.Commit(FOut.Room(n) + n);
    }
    // Room for n bytes, and taking what was written in it.
    char* Room(std::size_t n) { return FOut.Room(n); }
    void Commit(char* end) { FOut.Commit(end); }
    // Writes out what is left; false when the file did not take everything.
    bool Finish() { return FOut.Finish(); }

private:
    TOutBuffer FOut;
    std::string FEscaped;
};

// value in upper-case hexadecimal, zero-padded to digits: the "%.4x" and "%.8x" of a line.
char* PutHex(char* p, std::uint32_t value, int digits)
{
    char hex[8];
    int n = HexDigitsReversed(value, hex);
    for (int k = n; k < digits; ++k)
        *p++ = '0';
    while (n > 0)
        *p++ = hex[--n];
    return p;
}

// The "[level N] " that stands before chunks and bones deeper than the indentation shows.
char* PutLevel(char* p, int depth)
{
    std::memcpy(p, "[level ", 7);
    p = std::to_chars(p + 7, p + 20, depth).ptr;
    *p++ = ']';
    *p++ = ' ';
    return p;
}

// The indentation of a line at this depth, and for depths beyond the bound the level.
char* PutIndent(char* p, int depth)
{
    const std::size_t spaces = 2 * static_cast<std::size_t>(std::min(depth, MaxTextIndent));
    std::memset(p, ' ', spaces);
    p += spaces;
    return depth > MaxTextIndent ? PutLevel(p, depth) : p;
}

std::size_t LevelWidth(int depth)
{
    char level[24];
    std::size_t width = 2 * static_cast<std::size_t>(std::min(depth, MaxTextIndent));
    if (depth > MaxTextIndent)
        width += static_cast<std::size_t>(PutLevel(level, depth) - level);
    return width;
}

void AppendLevel(TTextSink& out, int depth)
{
    char line[2 * MaxTextIndent + 24];
    out += std::string_view(line, static_cast<std::size_t>(PutIndent(line, depth) - line));
}

// A chunk's name, looked up once per identifier: most files have few kinds.
std::string_view ChunkName(std::uint32_t id)
{
    struct TEntry {
        std::uint32_t Id;
        std::string_view Name;
    };
    thread_local std::array<TEntry, 64> cache{};
    TEntry& entry = cache[(id ^ (id >> 6) ^ (id >> 12)) & 63];
    if (entry.Name.empty() || entry.Id != id)
        entry = {id, ChunkNameOf(static_cast<std::int32_t>(id))};
    return entry.Name;
}

// The chunk table's line of a chunk: name, padding to the column, identifier, offset, size.
char* PutChunkLine(char* p, const TTmdChunk& chunk, int depth, std::size_t nameWidth)
{
    const std::string_view name = ChunkName(chunk.Id());
    char* const start = p;
    p = PutIndent(p, depth);
    std::memcpy(p, name.data(), name.size());
    p += name.size();
    const auto used = static_cast<std::size_t>(p - start);
    std::memset(p, ' ', nameWidth - used + 2);
    p += nameWidth - used + 2;
    p = PutHex(p, chunk.Id(), 4);
    *p++ = ' ';
    *p++ = ' ';
    p = PutHex(p, chunk.Offset(), 8);
    *p++ = ' ';
    *p++ = ' ';
    p = PutHex(p, static_cast<std::uint32_t>(chunk.Size()), 8);
    *p++ = '\n';
    return p;
}

bool WriteText(TTextSink& out, const std::string& fileName, const std::optional<std::string>& error,
               const TTmd& tmd, const TBoneTree& bones)
{
    out.Text(fileName);
    out += '\n';

    // Pad the names so the numbers line up in columns; the indentation is bounded, so the
    // deepest chunk cannot widen every line.
    std::size_t nameWidth = std::strlen("Chunk");
    std::size_t chunkCount = 0;
    // The chunks with decoded values, for their section after the table.
    std::vector<const TTmdChunk*> withValues;
    std::vector<std::string> lines;
    WalkChunks(tmd.Chunks(), [&](const TTmdChunk& chunk, int depth) {
        nameWidth = std::max(nameWidth, LevelWidth(depth) + ChunkName(chunk.Id()).size());
        ++chunkCount;
        lines.clear();
        AppendChunkDecodedLines(chunk, lines);
        if (!lines.empty())
            withValues.push_back(&chunk);
    });

    out += '\n';
    if (chunkCount == 0) {
        out += "No chunks.\n";
    } else {
        out += "Chunk";
        out.Spaces(nameWidth - 5);
        out += "  Id    Offset    Size\n";
        // A line holds the name's column and at most 34 characters of numbers.
        const std::size_t lineBytes = nameWidth + 40;
        WalkChunks(tmd.Chunks(), [&](const TTmdChunk& chunk, int depth) {
            out.Commit(PutChunkLine(out.Room(lineBytes), chunk, depth, nameWidth));
        });
    }

    bool anyDecoded = false;
    for (const TTmdChunk* valued : withValues) {
        const TTmdChunk& chunk = *valued;
        lines.clear();
        AppendChunkDecodedLines(chunk, lines);
        if (!anyDecoded)
            out += "\nDecoded values\n";
        anyDecoded = true;
        char head[48];
        char* p = head;
        out += ChunkNameOf(static_cast<std::int32_t>(chunk.Id()));
        std::memcpy(p, " at offset ", 11);
        p = PutHex(p + 11, chunk.Offset(), 8);
        *p++ = '\n';
        out += std::string_view(head, static_cast<std::size_t>(p - head));
        for (const std::string& line : lines) {
            out += "    ";
            out.Text(line);
            out += '\n';
        }
    }

    if (!bones.Empty()) {
        out += "\nBones\n";
        WalkBones(
            bones,
            [&](const TBoneNode& node, int depth) {
                AppendLevel(out, depth);
                out.Text(node.Text.empty() ? std::string_view("(no name)")
                                           : std::string_view(node.Text));
                char index[32] = "  (index ";
                char* p = std::to_chars(index + 9, index + 28, node.XFormObject->Index()).ptr;
                *p++ = ')';
                *p++ = '\n';
                out += std::string_view(index, static_cast<std::size_t>(p - index));
                for (const std::string& line : BoneInspectorLines(node)) {
                    out.Spaces(2 * static_cast<std::size_t>(std::min(depth + 2, MaxTextIndent)));
                    out.Text(line);
                    out += '\n';
                }
            },
            [] {});
    }

    if (error) {
        out += "\nError: ";
        out.Text(*error);
        out += '\n';
    }
    return out.Finish();
}

}  // namespace

void WriteDumpText(std::string& out, const std::string& fileName,
                   const std::optional<std::string>& error, const TTmd& tmd, const TBoneTree& bones)
{
    TTextSink sink(out);
    // The result can be dropped, since a sink over a string has no file to fail on.
    WriteText(sink, fileName, error, tmd, bones);
}

bool WriteDumpText(std::FILE* out, const std::string& fileName,
                   const std::optional<std::string>& error, const TTmd& tmd, const TBoneTree& bones)
{
    TTextSink sink(out);
    return WriteText(sink, fileName, error, tmd, bones);
}

namespace {

// Usage.data() is handed to C functions, which works because the view covers a whole literal with
// its terminating zero. A shortened view would not do.
constexpr std::string_view Usage =
    "usage: velmaro-dump [--json [--flat]] FILE\n"
    "       velmaro-dump --check [--json] FILE|FOLDER...\n"
    "       velmaro-dump --help | --version\n";

}  // namespace

int RunDump(int argc, char** argv, std::FILE* out, std::FILE* err)
{
    if (const auto status = AnswerHelpOrVersion(argc, argv, "velmaro-dump", Usage, out, err))
        return *status;
    bool json = false;
    bool check = false;
    bool flat = false;
    bool optionsDone = false;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (!optionsDone && arg == "--") {
            optionsDone = true;
        } else if (!optionsDone && arg == "--json") {
            json = true;
        } else if (!optionsDone && arg == "--check") {
            check = true;
        } else if (!optionsDone && arg == "--flat") {
            // Chunks and bones as one list each, so that no parser meets deep nesting.
            flat = true;
        } else if (!optionsDone && arg.size() > 1 && arg[0] == '-') {
            std::fprintf(err, "velmaro-dump: unknown option %s\n%s", TerminalText(arg).c_str(),
                         Usage.data());
            return dsUsage;
        } else {
            files.emplace_back(arg);
        }
    }
    if (check && flat) {
        std::fprintf(err, "velmaro-dump: --flat is a form of the dump's --json, not of --check\n%s",
                     Usage.data());
        return dsUsage;
    }
    if (check) {
        try {
            return RunCheck(files, json, out, err);
        } catch (const std::exception& e) {
            std::fprintf(err, "velmaro-dump: %s\n", TerminalText(ErrorText(e)).c_str());
            return dsUsage;
        }
    }
    if (files.size() != 1) {
        std::fputs(Usage.data(), err);
        return dsUsage;
    }
    const std::string& fileName = files.front();
    if (flat && !json) {
        std::fprintf(err, "velmaro-dump: --flat is a form of --json\n%s", Usage.data());
        return dsUsage;
    }
    if (!FileExists(fileName)) {
        std::fprintf(err, "velmaro-dump: %s: %s\n", TerminalText(fileName).c_str(),
                     WhatIsNotAFile(fileName).c_str());
        return dsUsage;
    }

    try {
        TTmd tmd;
        // The dump shows no coordinates or faces: the file's biggest parts stay on disk.
        std::optional<std::string> error;
        {
            const TTmdListsUnreadScope unread;
            error = LoadForDump(tmd, fileName);
        }
        const TBoneTree bones = error ? TBoneTree() : BuildBoneTree(tmd);
        bool written;
        if (json) {
            TJsonWriter w(out);
            const auto write = flat ? &WriteDumpJsonFlat : &WriteDumpJson;
            write(w, fileName, error, tmd, bones, std::int64_t(FileSizeOf(fileName)));
            written = w.Finish();
        } else {
            written = WriteDumpText(out, fileName, error, tmd, bones);
        }
        if (!written) {
            std::fprintf(err, "velmaro-dump: cannot write the output: %s\n", std::strerror(errno));
            return dsUsage;
        }
        return error ? dsLoadFailed : dsLoaded;
    } catch (const std::exception& e) {
        std::fprintf(err, "velmaro-dump: %s\n", TerminalText(ErrorText(e)).c_str());
    }
    return dsUsage;
}
