// The JSON dump as it was first written: a writer that builds the document piece by piece in
// a string, and the document walk over it. The dump's own writer must give the same bytes.
#include "ReferenceDump.h"

#include "BoneInspector.h"
#include "BoneTree.h"
#include "ChunkInspector.h"
#include "zeltmdlib.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace reference {

class TReferenceJsonWriter {
public:
    // Writes to out (not owned), flushing its buffer whenever it grows large.
    explicit TReferenceJsonWriter(std::FILE* out);
    // Collects the whole document in Text() instead.
    TReferenceJsonWriter();
    ~TReferenceJsonWriter();
    TReferenceJsonWriter(const TReferenceJsonWriter&) = delete;
    TReferenceJsonWriter& operator=(const TReferenceJsonWriter&) = delete;

    void BeginObject();
    void EndObject();
    void BeginArray();
    void EndArray();
    // The name of the next member of the current object.
    void Key(std::string_view name);

    void String(std::string_view text);
    void Int(std::int64_t value);
    void Null();

    // Ends the document with a newline and pushes everything out; false when the
    // output could not take it.
    bool Finish();
    const std::string& Text() const { return FBuffer; }

private:
    void BeforeValue();
    void Flush();

    std::FILE* FOut = nullptr;
    bool FFailed = false;
    bool FAfterKey = false;
    std::string FBuffer;
    std::vector<char> FHasItems;  // one entry per open object or array
};

namespace {

constexpr std::size_t FlushSize = 1 << 20;
constexpr std::string_view ReplacementChar = "\xEF\xBF\xBD";

// The bytes that can be copied into a JSON string as they are.
constexpr auto PlainBytes = [] {
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x80; ++c)
        plain[c] = c != '"' && c != '\\';
    return plain;
}();

// Length of the well-formed UTF-8 sequence at text[i], or 0 when there is none.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t i)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char b0 = byte(i);
    std::size_t len;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        if (b0 == 0xE0)
            lo = 0xA0;  // no overlong forms
        else if (b0 == 0xED)
            hi = 0x9F;  // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        if (b0 == 0xF0)
            lo = 0x90;
        else if (b0 == 0xF4)
            hi = 0x8F;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    if (i + len > text.size())
        return 0;
    if (byte(i + 1) < lo || byte(i + 1) > hi)
        return 0;
    for (std::size_t k = 2; k < len; ++k)
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
    return len;
}

}  // namespace

void ReferenceJsonEscaped(std::string& out, std::string_view text)
{
    static constexpr char Hex[] = "0123456789abcdef";
    std::size_t i = 0;
    while (i < text.size()) {
        // Copy the whole run of plain characters at once.
        std::size_t j = i;
        while (j < text.size() && PlainBytes[static_cast<unsigned char>(text[j])])
            ++j;
        out.append(text.data() + i, j - i);
        i = j;
        if (i == text.size())
            break;
        const auto c = static_cast<unsigned char>(text[i]);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += Hex[c >> 4];
                out += Hex[c & 15];
            } else if (const std::size_t len = Utf8SequenceLength(text, i)) {
                out.append(text.data() + i, len);
                i += len;
                continue;
            } else {
                out += ReplacementChar;
            }
        }
        ++i;
    }
}

TReferenceJsonWriter::TReferenceJsonWriter(std::FILE* out) : FOut(out)
{
    FBuffer.reserve(FlushSize + 4096);
}

TReferenceJsonWriter::TReferenceJsonWriter() = default;

TReferenceJsonWriter::~TReferenceJsonWriter() = default;

void TReferenceJsonWriter::BeforeValue()
{
    if (FAfterKey) {
        FAfterKey = false;
        return;
    }
    if (!FHasItems.empty()) {
        if (FHasItems.back())
            FBuffer += ',';
        FHasItems.back() = true;
    }
}

void TReferenceJsonWriter::BeginObject()
{
    BeforeValue();
    FBuffer += '{';
    FHasItems.push_back(false);
}

void TReferenceJsonWriter::EndObject()
{
    FHasItems.pop_back();
    FBuffer += '}';
    if (FBuffer.size() >= FlushSize)
        Flush();
}

void TReferenceJsonWriter::BeginArray()
{
    BeforeValue();
    FBuffer += '[';
    FHasItems.push_back(false);
}

void TReferenceJsonWriter::EndArray()
{
    FHasItems.pop_back();
    FBuffer += ']';
    if (FBuffer.size() >= FlushSize)
        Flush();
}

void TReferenceJsonWriter::Key(std::string_view name)
{
    BeforeValue();
    FBuffer += '"';
    ReferenceJsonEscaped(FBuffer, name);
    FBuffer += "\":";
    FAfterKey = true;
}

void TReferenceJsonWriter::String(std::string_view text)
{
    BeforeValue();
    FBuffer += '"';
    ReferenceJsonEscaped(FBuffer, text);
    FBuffer += '"';
}

void TReferenceJsonWriter::Int(std::int64_t value)
{
    BeforeValue();
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    FBuffer.append(buf, r.ptr);
}

void TReferenceJsonWriter::Null()
{
    BeforeValue();
    FBuffer += "null";
}

void TReferenceJsonWriter::Flush()
{
    if (!FOut)
        return;
    if (!FFailed && !FBuffer.empty() &&
        std::fwrite(FBuffer.data(), 1, FBuffer.size(), FOut) != FBuffer.size())
        FFailed = true;
    FBuffer.clear();
}

bool TReferenceJsonWriter::Finish()
{
    FBuffer += '\n';
    Flush();
    if (FOut && std::fflush(FOut) != 0)
        FFailed = true;
    return !FFailed;
}

namespace dump {

using TChunkIter = TTmdChunkList::const_iterator;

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
void WriteLinesAndOpenChildren(TReferenceJsonWriter& w, const std::vector<std::string>& lines)
{
    w.Key("lines");
    w.BeginArray();
    for (const std::string& line : lines)
        w.String(line);
    w.EndArray();
    w.Key("children");
    w.BeginArray();
}

void CloseNode(TReferenceJsonWriter& w)
{
    w.EndArray();
    w.EndObject();
}

// Whether the window's hex view can read the chunk's whole payload from a file of
// fileBytes bytes (-1: not known, taken as yes).
bool PayloadReadable(const TTmdChunk& chunk, std::int64_t fileBytes)
{
    return fileBytes < 0 || chunk.PayloadEndOffset() <= fileBytes;
}

}  // namespace dump

using namespace dump;

void ReferenceDumpJson(TReferenceJsonWriter& w, const std::string& fileName,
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

std::string DumpJson(const std::string& fileName, const std::optional<std::string>& error,
                     const TTmd& tmd, const TBoneTree& bones, std::int64_t fileBytes)
{
    TReferenceJsonWriter w;
    ReferenceDumpJson(w, fileName, error, tmd, bones, fileBytes);
    w.Finish();
    return w.Text();
}

}  // namespace reference
