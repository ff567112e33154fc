/*
 * Writes a chunk's header fields and, for a few kinds, its decoded values as text lines. The
 * Append functions do the work and add to the caller's list without clearing it, so one list can
 * gather many chunks; the functions that return a list wrap them around a fresh one. Header and
 * decoded parts share no state and can be called separately.
 */
#include "ChunkInspector.h"

#include "Format.h"
#include "TmdChunk.h"
#include "TmdGeometry.h"
#include "TmdMaterial.h"
#include "TmdSkin.h"
#include "UConst.h"

namespace {

// Prefix followed by value in upper-case hex, zero-padded to at least digits: the "%.4x"
// and "%.8x" of the header lines, without a format parser, since a dump runs it for
// every chunk of a file.
std::string HexLine(std::string_view prefix, std::uint32_t value, int digits)
{
    // Eight digits hold any 32-bit value. They arrive lowest first and are therefore copied from
    // the back: 0x2A with digits 4 has n = 2, gets two zeros and ends as 002A. The digits argument
    // is a minimum, so a longer value is not cut.
    char hex[8];
    int n = HexDigitsReversed(value, hex);
    std::string line;
    line.reserve(prefix.size() + 8);
    line += prefix;
    if (n < digits)
        line.append(static_cast<std::size_t>(digits - n), '0');
    while (n > 0)
        line += hex[--n];
    return line;
}

void AppendRows(const TMatrix43& rows, std::vector<std::string>& lines)
{
    // Material values and matrices share this format, three numbers to a line, so both have to
    // come as a TMatrix43.
    for (const auto& row : rows)
        lines.push_back(Format("%.4f, %.4f, %.4f", {row[0], row[1], row[2]}));
}

void AppendSoftSkinTrack(const TTmdSoftSkinTrack& track, std::vector<std::string>& lines)
{
    for (const std::int32_t index : track.BoneIndices())
        lines.push_back(Format("%d", {index}));
    const std::int32_t groups = track.WeightGroupCount();
    for (std::int32_t g = 0; g < groups; ++g)
        for (const TTmdBoneWeight& pair : track.WeightGroups(g))
            lines.push_back(Format("%d, %.4f", {pair.BoneIndex, pair.Weight}));
    lines.push_back(Format("%d", {groups}));
}

}  // namespace

void AppendChunkHeaderLines(const TTmdChunk& chunk, std::vector<std::string>& lines)
{
    lines.push_back(HexLine("ChunkID: ", chunk.Id(), 4));
    lines.push_back(HexLine("Offset: ", chunk.Offset(), 8));
    // The cast shows the size as its 32-bit pattern, so a negative size of -1 would read FFFFFFFF.
    lines.push_back(HexLine("Size: ", static_cast<std::uint32_t>(chunk.Size()), 8));
    // Adds the empty line that sets the header off from whatever is appended next.
    lines.emplace_back();
}

void AppendChunkDecodedLines(const TTmdChunk& chunk, std::vector<std::string>& lines)
{
    // The factory fixes the class of each identifier; a chunk built another way simply
    // shows nothing decoded.
    switch (chunk.Id()) {
    case ID_MATERIAL:
        if (const auto* material = dynamic_cast<const TTmdMaterial*>(&chunk))
            AppendRows(material->Values(), lines);
        break;
    // Both identifiers are expected to carry the same class, so one cast serves them. When it
    // fails, no line is added, as for an identifier without a case.
    case ID_WORLDMATRIX:
    case ID_STATICLOCALMATRIX:
        if (const auto* matrix = dynamic_cast<const TTmdMatrix*>(&chunk))
            AppendRows(matrix->Matrix(), lines);
        break;
    case ID_SOFTSKINTRACK:
        if (const auto* track = dynamic_cast<const TTmdSoftSkinTrack*>(&chunk))
            AppendSoftSkinTrack(*track, lines);
        break;
    default: break;
    }
}

std::vector<std::string> ChunkHeaderLines(const TTmdChunk& chunk)
{
    std::vector<std::string> lines;
    AppendChunkHeaderLines(chunk, lines);
    return lines;
}

std::vector<std::string> ChunkDecodedLines(const TTmdChunk& chunk)
{
    std::vector<std::string> lines;
    AppendChunkDecodedLines(chunk, lines);
    return lines;
}

std::vector<std::string> ChunkInspectorLines(const TTmdChunk& chunk)
{
    std::vector<std::string> lines;
    AppendChunkHeaderLines(chunk, lines);
    AppendChunkDecodedLines(chunk, lines);
    return lines;
}
