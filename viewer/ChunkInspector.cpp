/*
 * Turns a chunk into lines of text: a header with its identifier, offset and size, then decoded
 * values for the few identifiers handled here. The Append functions do the work and add to the
 * caller's vector without clearing it, so header and decoded lines can be joined in one list. The
 * other three start from an empty vector and return it. The chunk is only read and nothing is kept
 * between calls.
 */
#include "ChunkInspector.h"

#include "Format.h"
#include "TmdChunk.h"
#include "TmdGeometry.h"
#include "TmdMaterial.h"
#include "TmdSkin.h"
#include "UConst.h"

namespace {

void AppendRows(const TMatrix43& rows, std::vector<std::string>& lines)
{
    for (const auto& row : rows)
        lines.push_back(Format("%.4f, %.4f, %.4f", {row[0], row[1], row[2]}));
}

void AppendSoftSkinTrack(const TTmdSoftSkinTrack& track, std::vector<std::string>& lines)
{
    for (const std::int32_t index : track.BoneIndices())
        lines.push_back(Format("%d", {index}));
    // The pairs of all groups go out as one flat run, with no mark where a group ends; the number
    // of groups follows as the last line.
    const std::int32_t groups = track.WeightGroupCount();
    for (std::int32_t g = 0; g < groups; ++g)
        for (const TTmdBoneWeight& pair : track.WeightGroups(g))
            lines.push_back(Format("%d, %.4f", {pair.BoneIndex, pair.Weight}));
    lines.push_back(Format("%d", {groups}));
}

} // namespace

void AppendChunkHeaderLines(const TTmdChunk& chunk, std::vector<std::string>& lines)
{
    lines.push_back(Format("ChunkID: %.4x", {chunk.Id()}));
    // Padded with zeros to eight hex digits, so offset 16 reads 00000010.
    lines.push_back(Format("Offset: %.8x", {chunk.Offset()}));
    lines.push_back(Format("Size: %.8x", {chunk.Size()}));
    // The blank line closes the header even when no decoded lines follow.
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
    case ID_WORLDMATRIX:
    case ID_STATICLOCALMATRIX:
        // Both matrix identifiers share one class, so one cast serves them.
        if (const auto* matrix = dynamic_cast<const TTmdMatrix*>(&chunk))
            AppendRows(matrix->Matrix(), lines);
        break;
    case ID_SOFTSKINTRACK:
        if (const auto* track = dynamic_cast<const TTmdSoftSkinTrack*>(&chunk))
            AppendSoftSkinTrack(*track, lines);
        break;
    default:
        break;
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
