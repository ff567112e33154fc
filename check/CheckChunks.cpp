// Framing and the chunk kinds that are checked on their own.
#include "ModelCheckParts.h"

#include "Scene.h"
#include "Streams.h"
#include "zeltmdlib.h"

#include <algorithm>
#include <cmath>
#include <numeric>

// ---- Shared helpers ----

TCheckContext::TCheckContext(const TTmd& tmd, const TChunkTable& table, const TScene& scene,
                             const std::string& fileName, std::int64_t fileSize,
                             std::vector<TCheckFinding>& findings)
    : FTmd(tmd), FTable(table), FScene(scene), FFileName(fileName), FFileSize(fileSize),
      FFindings(findings)
{}

// What counts as a match depends on the scene's option. With brIndex the bone is a position in
// FScene.Nodes; otherwise it is a node number, searched for in a sorted list that the first such
// call builds and later calls reuse.
bool TCheckContext::BoneResolves(std::int32_t bone)
{
    if (FScene.Options.BoneReference == brIndex)
        return bone >= 0 && std::size_t(bone) < FScene.Nodes.size();
    // A separate flag, not the emptiness of the list, marks the work as done. A scene in which no
    // node has a number would otherwise be walked again for each bone.
    if (!FNodeNumbersFilled) {
        for (const TSceneNode& node : FScene.Nodes)
            if (node.Number)
                FNodeNumbers.push_back(*node.Number);
        // The binary search below is only valid on a sorted list. Duplicate numbers do no harm, as
        // only presence is asked for.
        std::sort(FNodeNumbers.begin(), FNodeNumbers.end());
        FNodeNumbersFilled = true;
    }
    return std::binary_search(FNodeNumbers.begin(), FNodeNumbers.end(), bone);
}

// Defined out of line, where Streams.h is included, because deleting the stream that FFile owns
// needs the complete type of TFileStream.
TCheckContext::~TCheckContext() = default;

// For a chunk whose list and position are known; the place is turned into a path here. The offset
// is kept apart from the chunk so that a finding can point at the exact bad value inside the
// payload.
void TCheckContext::Add(const char* code, TCheckSeverity severity, std::string message,
                        const TChunkPlace& place, const TTmdChunk* chunk, std::int64_t offset)
{
    FFindings.push_back({code, severity, std::move(message), FTable.PathOf(place), offset, chunk});
}

// For callers that hold the chunk but not its position in the list. The node is the index of the
// parent, with -1 for the top level, and child is null when the finding concerns a file without
// top-level chunks.
void TCheckContext::AddChild(const char* code, TCheckSeverity severity, std::string message,
                             std::int32_t node, const TTmdChunk* child, std::int64_t offset)
{
    FFindings.push_back(
        {code, severity, std::move(message), FTable.PathOfChild(node, child), offset, child});
}

// Goes back to the file for a value by its absolute offset. The stream is opened on the first call
// and kept for later ones. A range outside the file or a stream exception gives nullopt, so a
// caller can drop its comparison instead of failing the whole check.
std::optional<std::int32_t> TCheckContext::ReadFileInt32(std::int64_t offset)
{
    try {
        if (!FFile)
            FFile = std::make_unique<TFileStream>(FFileName);
        // All four bytes must lie inside the file: with 100 bytes, offset 96 is still read and 97
        // is refused.
        if (offset < 0 || offset + 4 > FFile->Size())
            return std::nullopt;
        FFile->SetPosition(offset);
        return FFile->ReadInt32();
    } catch (const Exception&) {
        return std::nullopt;
    }
}

// Upper-case digits without padding, so 25 becomes 0x19. The longest result, 0x with 16 digits and
// the terminator, takes 19 of the 24 characters.
std::string HexOffset(std::int64_t offset)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(offset));
    return text;
}

namespace {

// Whether the identifier has a name: a table lookup, since it runs for every chunk.
bool IsNamed(std::uint32_t id)
{
    // Built once, on the first call, with one bit for each 16-bit identifier.
    static const std::vector<bool> named = [] {
        std::vector<bool> table(0x10000, false);
        for (const TChunkName& entry : ChunkNames)
            table[std::uint32_t(entry.Id) & 0xFFFF] = entry.Id >= 0 && entry.Id < 0x10000;
        return table;
    }();
    // The range test has to come first, since the table has no entry for 0x10000 and above.
    return id < 0x10000 && named[id];
}

// What the chunk's own reader takes from its payload, for the kinds whose readers do not
// follow the size; -1 for the kinds that take their payload as it is framed.
std::int64_t BytesTaken(const TTmdChunk& chunk)
{
    // The counts below come from the elements the reader holds, not from the chunk's size, which
    // is what makes the comparison in CheckFraming meaningful. An object of another class than its
    // identifier suggests gives -1 and so is not compared.
    switch (chunk.Id()) {
    case ID_GLOBALAMBIENT: return 3;
    case ID_STARTOBJECTID:
    case ID_MATERIALNUMBER:
    case ID_XFORMOBJECT_NUM:
    case ID_XFORMOBJECT_PARENTNUM: return 4;
    case ID_WORLDMATRIX:
    case ID_STATICLOCALMATRIX: return 48;
    case ID_VERTEXLIST:
    case ID_NORMALLIST:
    case ID_TEXTUREVERTEXLIST:
        // A 4-byte count, then three 4-byte components per element: 10 vertices take 124 bytes.
        if (auto* list = dynamic_cast<const TTmdCoordList*>(&chunk))
            return 4 + 12 * std::int64_t(list->Coords().size());
        return -1;
    case ID_FACELIST:
        if (auto* list = dynamic_cast<const TTmdFaceList*>(&chunk))
            return 4 + 12 * std::int64_t(list->Faces().size());
        return -1;
    case ID_RIGIDSKINTRACK:
        // Two 4-byte words, then the two lists: 3 bones and 10 assignments take 8 + 12 + 40 = 60
        // bytes.
        if (auto* track = dynamic_cast<const TTmdRigidSkinTrack*>(&chunk))
            return 8 + 4 * std::int64_t(track->BoneIndices().size()) +
                   4 * std::int64_t(track->BoneAssignments().size());
        return -1;
    case ID_SOFTSKINTRACK:
        if (auto* track = dynamic_cast<const TTmdSoftSkinTrack*>(&chunk)) {
            // Groups vary in length, so they are added one by one: a 4-byte count and 8 bytes per
            // pair. With 2 bones and a single group of 3 pairs the sum is 8 + 8 + 4 + 24 = 44.
            std::int64_t bytes = 8 + 4 * std::int64_t(track->BoneIndices().size());
            for (std::int32_t g = 0; g < track->WeightGroupCount(); ++g)
                bytes += 4 + 8 * std::int64_t(track->WeightGroups(g).size());
            return bytes;
        }
        return -1;
    case ID_POSITIONLIST: return 28;
    case ID_ROTATELIST:
        if (auto* list = dynamic_cast<const TTmdRotateList*>(&chunk))
            return 12 + 20 * std::int64_t(list->Keys().size());
        return -1;
    case ID_USERDEFINEBLOCK:
        if (auto* block = dynamic_cast<const TTmdUserDefineBlock*>(&chunk))
            return 4 + 8 * std::int64_t(block->Entries().size());
        return -1;
    // Only a payload too short for the two words can disagree. From 8 bytes on, the rest belongs
    // to children, which are framed by their own sizes, so -1 leaves the comparison out.
    case ID_GEOMETRY:
    case ID_SKIN:
    case ID_PICKBOX:
        // Two words before the children, read whatever the size.
        return chunk.PayloadSize() < 8 ? 8 : -1;
    default: return -1;
    }
}

// The framing findings, out of line: CheckFraming runs for every chunk and finds nothing
// in most of them.
[[gnu::cold, gnu::noinline]] void AddUnknown(TCheckContext& context, const TChunkPlace& node,
                                             const TTmdChunk& chunk)
{
    context.Add("unknown-chunk", svInfo,
                "identifier " + HexOffset(chunk.Id()) + " has no name; its payload is stepped over",
                node, &chunk, chunk.HeaderOffset());
}

[[gnu::cold, gnu::noinline]] void AddBelowHeader(TCheckContext& context, const TChunkPlace& node,
                                                 const TTmdChunk& chunk)
{
    context.Add(
        "chunk-size-below-header", svError,
        "size " + std::to_string(chunk.Size()) + " is less than the 8 bytes of its own header",
        node, &chunk, chunk.HeaderOffset());
}

[[gnu::cold, gnu::noinline]] void AddPastEnd(TCheckContext& context, const TChunkPlace& node,
                                             const TTmdChunk& chunk, const TTmdChunk* parent)
{
    const std::int64_t end = chunk.PayloadEndOffset();
    // The end of the file is tested first because parent may be null, as it is at the top level.
    // CheckFraming calls this without a parent only when the chunk passes the end of the file, so
    // the other branch can use parent.
    if (end > context.FileSize())
        context.Add("chunk-past-file", svError,
                    "reaches " + std::to_string(end - context.FileSize()) +
                        " bytes past the end of the file",
                    node, &chunk, chunk.HeaderOffset());
    else
        context.Add("chunk-past-parent", svError,
                    "reaches " + std::to_string(end - parent->PayloadEndOffset()) +
                        " bytes past the end of its parent " +
                        GetChunkName(std::int32_t(parent->Id())),
                    node, &chunk, chunk.HeaderOffset());
}

[[gnu::cold, gnu::noinline]] void AddLengthMismatch(TCheckContext& context, const TChunkPlace& node,
                                                    const TTmdChunk& chunk, std::int64_t taken)
{
    context.Add("payload-length-mismatch", svError,
                "the reader takes " + std::to_string(taken) + " bytes of a " +
                    std::to_string(chunk.PayloadSize()) +
                    "-byte payload, so the next chunk is read from " +
                    HexOffset(chunk.Offset() + taken),
                node, &chunk, chunk.Offset());
}

// One chunk can get several findings here: an unnamed one is still measured, and one that runs
// past its parent is still compared with what its reader takes.
void CheckFraming(TCheckContext& context, const TChunkPlace& node, const TTmdChunk& chunk,
                  const TTmdChunk* parent)
{
    if (!IsNamed(chunk.Id()))
        AddUnknown(context, node, chunk);
    // A size below 8 leaves no payload to measure, so the tests that depend on the payload's end
    // or length are skipped.
    if (chunk.Size() < TTmdChunk::HeaderSize) {
        AddBelowHeader(context, node, chunk);
        return;
    }
    const std::int64_t end = chunk.PayloadEndOffset();
    // A parent whose own size is below the header has no usable end. Its children are not measured
    // against it, as the parent gets its own finding.
    if (end > context.FileSize() ||
        (parent && end > parent->PayloadEndOffset() && parent->Size() >= TTmdChunk::HeaderSize))
        AddPastEnd(context, node, chunk, parent);
    const std::int64_t taken = BytesTaken(chunk);
    // A difference either way counts: a 6-byte payload for a reader that takes 4 is reported just
    // as a 2-byte one is.
    if (taken >= 0 && taken != chunk.PayloadSize())
        AddLengthMismatch(context, node, chunk, taken);
}

// Gives one finding per matrix, with the number of bad values and the place of the first. The
// values are numbered row by row, three to a row, so number 7 is row 2, column 1 and lies 28 bytes
// into the payload.
void CheckMatrix(TCheckContext& context, const TChunkPlace& node, const TTmdMatrix& matrix)
{
    int bad = 0;
    int first = -1;
    for (int i = 0; i < 12; ++i)
        if (!std::isfinite(matrix.Matrix(i / 3, i % 3))) {
            ++bad;
            if (first < 0)
                first = i;
        }
    if (bad > 0)
        context.Add("matrix-not-finite", svError,
                    std::to_string(bad) + " of its 12 values are NaN or infinite (first: row " +
                        std::to_string(first / 3) + ", column " + std::to_string(first % 3) + ")",
                    node, &matrix, matrix.Offset() + 4 * first);
}

void CheckMeshRowCount(TCheckContext& context, const TChunkPlace& node,
                       const TTmdObjectContainer& container)
{
    std::int32_t rows = 0;
    // Counts direct children only; the comparison adds 1 for a mesh row and 0 for anything else.
    for (std::int32_t i = 0; i < container.Children().Count(); ++i)
        rows += container.Children().Items(i)->Id() == ID_MESHROW;
    if (rows != container.MeshRowCount())
        context.Add("mesh-row-count-mismatch", svWarning,
                    "declares " + std::to_string(container.MeshRowCount()) +
                        " mesh rows and holds " + std::to_string(rows),
                    node, &container, container.Offset());
}

}  // namespace

// Framing is checked before the kind, and an error there does not stop the check of the kind. The
// last two findings concern the file as a whole and so stand outside the loop.
void CheckChunks(TCheckContext& context)
{
    // Every chunk once, as a child of the top level or of a node.
    const TChunkTable& table = context.Table();
    // The size is cast to a signed type because parent starts at -1, the top level. In an unsigned
    // comparison -1 would be the largest value and the loop would not run at all.
    for (std::int32_t parent = -1; parent < std::int32_t(table.Nodes().size()); ++parent) {
        const TTmdChunkList& list = table.ListOf(parent);
        const TTmdChunk* parentChunk =
            parent < 0 ? nullptr : table.Nodes()[std::size_t(parent)].Chunk;
        std::int32_t position = -1;
        for (const TTmdChunkRef& ref : list) {
            const TTmdChunk* chunk = ref.get();
            const TChunkPlace place{parent, ++position};
            CheckFraming(context, place, *chunk, parentChunk);
            switch (chunk->Id()) {
            case ID_STANDARDMESH:
                // The mesh's own node index is passed on, not parent, because the findings on its
                // lists belong to children of the mesh.
                if (auto* mesh = dynamic_cast<const TTmdStandardMesh*>(chunk);
                    mesh && mesh->Children().Count() > 0)
                    CheckStandardMesh(context, table.NodeOf(mesh), *mesh);
                break;
            case ID_GEOMETRY:
            case ID_SKIN:
            case ID_PICKBOX:
                if (auto* container = dynamic_cast<const TTmdObjectContainer*>(chunk))
                    CheckMeshRowCount(context, place, *container);
                break;
            case ID_WORLDMATRIX:
            case ID_STATICLOCALMATRIX:
                if (auto* matrix = dynamic_cast<const TTmdMatrix*>(chunk))
                    CheckMatrix(context, place, *matrix);
                break;
            case ID_MATERIAL:
                if (auto* material = dynamic_cast<const TTmdMaterial*>(chunk))
                    CheckTexture(context, parent, *material);
                break;
            default: break;
            }
        }
    }
    // Without a MAIN at the top level the file loads, but as no model at all.
    const TTmdChunkList& top = context.Tmd().Chunks();
    if (!context.Tmd().Main()) {
        const TTmdChunk* first = top.Count() > 0 ? top.Items(0) : nullptr;
        // Where the finding points when the file holds no chunk at all.
        constexpr std::int64_t fileHeaderSize = 25;
        context.AddChild("main-missing", svError,
                         "no top-level chunk is MAIN, so there is no model: the bone tree and the "
                         "scene are empty",
                         -1, first, first ? first->HeaderOffset() : fileHeaderSize);
    }
    // Bytes after the model: after the first MAIN, or after the last top-level chunk.
    const TTmdChunk* model = context.Tmd().Main();
    if (!model && top.Count() > 0)
        model = top.Items(top.Count() - 1);
    // A model with a size below its header has no usable end to measure from. Otherwise a model
    // that ends at 900 in a file of 1000 bytes gives 100 trailing bytes, reported at offset 900.
    // Top-level chunks behind MAIN count among them.
    if (model && model->Size() >= TTmdChunk::HeaderSize &&
        model->PayloadEndOffset() < context.FileSize())
        context.AddChild("trailing-bytes", svWarning,
                         std::to_string(context.FileSize() - model->PayloadEndOffset()) +
                             " bytes follow the end of " +
                             (context.Tmd().Main() ? std::string("MAIN")
                                                   : std::string("the last top-level chunk")),
                         -1, model, model->PayloadEndOffset());
}
