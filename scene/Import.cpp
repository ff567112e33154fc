// The import: what the glTF changed, found by comparing it with what the export makes of the
// base, written into a copy of the base's bytes.
#include "Import.h"

#include "Export.h"
#include "FileReplacement.h"
#include "ImportGltf.h"
#include "ModelCheck.h"
#include "OutputFile.h"
#include "ParallelRanges.h"
#include "zeltmdlib.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <map>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <exception>
#include <optional>
#include <thread>
#include <unordered_map>

namespace {

// What a round trip through float-based tools changes in a value that was not edited:
// positions and texture coordinates relative to the mesh's size, weights absolutely, and
// normals by the precision of tools that store them compressed (Blender: about 4e-5).
constexpr double PositionNoise = 1e-5;
// SameUv scales this by the coordinate's size once that exceeds 1: at 50 the tolerance is 5e-4.
constexpr double UvNoise = 1e-5;
// Weights lie between 0 and 1, so no scaling is needed.
constexpr double WeightNoise = 1e-5;
// Applied to each component of a unit normal.
constexpr double NormalNoise = 1e-3;

// The largest count a list chunk can hold: its size, 12 + 12 x count, is a signed 32-bit number.
constexpr std::size_t MaxListCount = (std::size_t(INT32_MAX) - 12) / 12;

using TWriter = std::function<void(TOutputFile&)>;

// The base's bytes [From, To) give way to Size bytes that Write writes.
struct TEdit {
    // Size must be exactly what Write puts out, since the total length and the containers' sizes
    // are computed from it before anything is written. A removal has Size 0.
    std::uint64_t From = 0, To = 0, Size = 0;
    TWriter Write;
};

// Written to the file as it lies in memory: three floats, 12 bytes, which is the 12 in the list
// sizes below.
struct TStoredVec3 {
    float X, Y, Z;
};

// Converts count elements of T through bounded buffers, filled on all cores.
template <class T, class TConvert>
void WriteEach(TOutputFile& out, std::size_t count, TConvert convert)
{
    // For 12-byte elements a round is 3 MiB, so memory stays small however long the list. With
    // count 0 the loop does not run and nothing is written.
    constexpr std::size_t Round = std::size_t(1) << 18;
    std::vector<T> buffer(std::min(count, Round));
    for (std::size_t done = 0; done < count;) {
        const std::size_t n = std::min(Round, count - done);
        // convert is called from several threads at once and must only read. The 0 is there
        // because MapRanges gathers a result from each range; Write may start once the whole round
        // is filled.
        MapRanges(n, [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i)
                buffer[i] = convert(done + i);
            return 0;
        });
        out.Write(buffer.data(), n * sizeof(T));
        done += n;
    }
}

// Narrows without a test, so callers must have checked that v fits 32 bits.
void WriteI32(TOutputFile& out, std::int64_t v)
{
    const std::int32_t i = std::int32_t(v);
    out.Write(&i, 4);
}

// A NaN on either side makes the comparison false, so such a value counts as changed.
bool Near(double a, double b, double tolerance)
{
    return std::fabs(a - b) <= tolerance;
}

// The squares are summed as doubles, so that they neither overflow for very large floats nor
// vanish for very small ones.
TSceneVec3 Normalised(const TSceneVec3& v)
{
    const double length = std::sqrt(double(v.X) * v.X + double(v.Y) * v.Y + double(v.Z) * v.Z);
    return {float(v.X / length), float(v.Y / length), float(v.Z / length)};
}

std::string Plural(std::size_t n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The bytes a chunk's reader takes of its payload, to tell whether its size frames it.
std::optional<std::uint64_t> Consumed(const TTmdChunk& chunk)
{
    // A count of 4 bytes and 12 bytes per element: 8 vertices take 100 bytes of payload.
    if (const auto* c = dynamic_cast<const TTmdCoordList*>(&chunk))
        return 4 + 12 * std::uint64_t(c->Coords().size());
    if (const auto* f = dynamic_cast<const TTmdFaceList*>(&chunk))
        return 4 + 12 * std::uint64_t(f->Faces().size());
    if (dynamic_cast<const TTmdNumber*>(&chunk))
        return 4;
    // Two counts, 4 bytes per bone, then per vertex a 4-byte count and 8 bytes per pair. Two bones
    // and three vertices with 1, 2 and 1 pairs give 8 + 8 + 12 + 32 = 60.
    if (const auto* s = dynamic_cast<const TTmdSoftSkinTrack*>(&chunk)) {
        std::uint64_t n = 8 + 4 * std::uint64_t(s->BoneIndices().size());
        for (std::int32_t g = 0; g < s->WeightGroupCount(); ++g)
            n += 4 + 8 * std::uint64_t(s->WeightGroups(g).size());
        return n;
    }
    // Two counts, then 4 bytes per bone and 4 per vertex: two bones and three vertices give 8 + 8
    // + 12 = 28.
    if (const auto* r = dynamic_cast<const TTmdRigidSkinTrack*>(&chunk))
        return 8 + 4 * std::uint64_t(r->BoneIndices().size()) +
               4 * std::uint64_t(r->BoneAssignments().size());
    // Replace refuses a chunk whose length is unknown here, so a new kind of chunk to be replaced
    // needs its case above.
    return std::nullopt;
}

// A code without errors has no entry, which Write reads as a count of zero.
std::map<std::string, int> ErrorCounts(const TCheckReport& report)
{
    std::map<std::string, int> counts;
    for (const TCheckFinding& f : report.Findings)
        if (f.Severity == svError)
            ++counts[f.Code];
    return counts;
}

// How one mesh's values go back to the stored ones, kept by the writers that run later.
struct TFrame {
    // ImportMesh fills a fresh frame for each mesh. The writers keep copies of it, because they
    // run after all meshes are planned, when the importer's frame describes the last one.
    bool FlipV = true;
    double PositionTolerance = PositionNoise;
    // Set when the scene was built in object space; empty means that positions and normals need no
    // matrix on the way back.
    std::optional<TMatrix4> ToObject;
    TMatrix4 ObjectWorld = IdentityMatrix4;
    bool Mirrored = false;  // the object's matrix mirrors, and the scene turned the faces
    // Per stored vertex its number in the scene, -1 for one the scene dropped; empty when the
    // scene kept every vertex as it is numbered.
    std::shared_ptr<const std::vector<std::int32_t>> SceneOf;

    std::int64_t SceneVertex(std::size_t stored) const
    {
        // Stored vertices 0, 1, 2 with a dropped 1 give 0, -1, 1. Callers must test for -1 before
        // using the result as an index.
        return SceneOf ? (*SceneOf)[stored] : std::int64_t(stored);
    }

    TStoredVec3 Position(const TSceneVec3& p) const
    {
        // The matrix works in the scene's axes, so it comes first and the change of sign of Z
        // last.
        const TSceneVec3 q = ToObject ? TransformPoint(*ToObject, p) : p;
        return {q.X, q.Y, -q.Z};
    }

    TStoredVec3 Normal(const TSceneVec3& n) const
    {
        if (!ToObject)
            return {n.X, n.Y, -n.Z};
        // The export moved normals by the inverse transpose; back by the transpose.
        const TMatrix4& m = ObjectWorld;
        // Each component is the normal times one row of the matrix, which is the transpose; the
        // translation row plays no part. If the object doubles X, the export halved the normal's X
        // and this doubles it again.
        const double v[3] = {n.X * m[0][0] + n.Y * m[0][1] + n.Z * m[0][2],
                             n.X * m[1][0] + n.Y * m[1][1] + n.Z * m[1][2],
                             n.X * m[2][0] + n.Y * m[2][1] + n.Z * m[2][2]};
        const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        // A normal of length zero stays zero instead of being divided by zero.
        const double s = l > 0 ? 1 / l : 1;
        return {float(v[0] * s), float(v[1] * s), float(-v[2] * s)};
    }

    // The flip is its own inverse, 0.25 to 0.75 and back, so the same function serves stored to
    // exported and exported to stored.
    float V(float v) const { return FlipV ? 1.0f - v : v; }

    bool SamePosition(const TSceneVec3& p, const TSceneVec3& q) const
    {
        // Each axis is compared by itself, with the tolerance ImportInPlace derives from the
        // mesh's extent.
        return Near(p.X, q.X, PositionTolerance) && Near(p.Y, q.Y, PositionTolerance) &&
               Near(p.Z, q.Z, PositionTolerance);
    }

    static bool SameNormal(const TSceneVec3& p, const TSceneVec3& q)
    {
        return Near(p.X, q.X, NormalNoise) && Near(p.Y, q.Y, NormalNoise) &&
               Near(p.Z, q.Z, NormalNoise);
    }

    // q is the reference side: its size, not that of p, sets the tolerance.
    static bool SameUv(const TGltfUv& p, const TGltfUv& q)
    {
        return Near(p[0], q[0], UvNoise * std::max(1.0f, std::fabs(q[0]))) &&
               Near(p[1], q[1], UvNoise * std::max(1.0f, std::fabs(q[1])));
    }

    // What the export makes of a stored texture vertex.
    TGltfUv ExportedUv(const TSceneVec3& t) const { return {t.X, V(t.Y)}; }
};

// Plan turns each matched mesh into edits of the base file, then adds the edits of the container
// sizes. Writing happens later through the edits' functions, which hold views into the model, the
// scene and the glTF, so all three must outlive the edits. An edit does not refer to the importer
// itself.
class TImporter {
public:
    TImporter(const TTmd& tmd, const TScene& scene, const TGltfDocument& doc, TImportReport& report,
              std::uint64_t baseSize)
        : FTmd(tmd), FScene(scene), FDoc(doc), FReport(report), FBaseSize(baseSize)
    {
        // try_emplace keeps the first entry, so of several nodes with the same number the first in
        // pre-order answers for it. Nameable depends on this.
        for (int v : FScene.PreOrder())
            if (FScene.Nodes[std::size_t(v)].Number)
                FNodeByNumber.try_emplace(*FScene.Nodes[std::size_t(v)].Number, v);
        // The same rule for names: the first node in pre-order wins.
        for (int v : FScene.PreOrder())
            FNodeByName.try_emplace(FScene.Nodes[std::size_t(v)].Name, v);
        IndexParents();
    }

    // Matches the glTF's meshes to the base's and plans the edits of each.
    void Plan()
    {
        // A base mesh is matched at most once, so meshes that share a name are paired off in order
        // instead of all changing the first.
        std::vector<bool> taken(FScene.Meshes.size());
        const auto find = [&](const std::string& name) -> int {
            for (std::size_t m = 0; m < FScene.Meshes.size(); ++m)
                if (!taken[m] && FScene.Meshes[m].Name == name)
                    return int(m);
            return -1;
        };
        for (const std::string& w : FDoc.Warnings)
            FReport.Warnings.push_back(w);
        for (const TGltfMesh& g : FDoc.Meshes) {
            // Tools that keep object names unique may rename the node ("Body.001"); the mesh
            // keeps its name then.
            int m = find(g.NodeName);
            if (m < 0)
                m = find(g.MeshName);
            // A glTF mesh without a partner adds nothing to the model; it is reported and skipped.
            if (m < 0) {
                FReport.LeftOut.push_back(g.NodeName.empty() ? g.MeshName : g.NodeName);
                continue;
            }
            taken[std::size_t(m)] = true;
            // The number of edits before and after tells whether the mesh changed at all. A new
            // material number alone counts as replaced too.
            const std::size_t before = FEdits.size();
            ImportMesh(FScene.Meshes[std::size_t(m)], g);
            (FEdits.size() > before ? FReport.Replaced : FReport.Unchanged)
                .push_back(FScene.Meshes[std::size_t(m)].Name);
        }
        // Base meshes absent from the glTF are not deleted; their bytes are copied as they are.
        for (std::size_t m = 0; m < FScene.Meshes.size(); ++m)
            if (!taken[m])
                FReport.Kept.push_back(FScene.Meshes[m].Name);
        // Must come last, since it sums the size changes of all meshes and sorts the complete list
        // of edits.
        AddSizeEdits();
    }

    // Handed out by non-const reference so that the caller can move the list away. OutputSize sums
    // the same list and has to be asked before that.
    std::vector<TEdit>& Edits() { return FEdits; }
    std::uint64_t OutputSize() const
    {
        // Signed, because edits may shrink the file. A base of 1000 bytes with a chunk going from
        // 108 to 132 bytes gives 1024; a 4-byte size field replaced by 4 bytes adds nothing.
        std::int64_t size = std::int64_t(FBaseSize);
        for (const TEdit& e : FEdits)
            size += std::int64_t(e.Size) - std::int64_t(e.To - e.From);
        return std::uint64_t(size);
    }

private:
    [[noreturn]] void Refuse(const std::string& why) const
    {
        throw EImportError(ifImport, FScene.ModelPath, why);
    }

    void Warn(std::string text) { FReport.Warnings.push_back(std::move(text)); }

    // ---- Chunks and their places ----

    void IndexParents()
    {
        // An explicit stack keeps deep nesting off the call stack. Chunks at the top level get no
        // entry in FParent, and that is where the climb in AddSizeEdits ends.
        std::vector<const TTmdChunk*> stack;
        for (const auto& c : FTmd.Chunks())
            stack.push_back(c.get());
        while (!stack.empty()) {
            const TTmdChunk* c = stack.back();
            stack.pop_back();
            for (const auto& child : c->Children()) {
                FParent[child.get()] = c;
                stack.push_back(child.get());
            }
        }
    }

    static std::uint64_t HeaderAt(const TTmdChunk& c) { return std::uint64_t(c.HeaderOffset()); }

    // Replaces a list chunk whole: its header and payload give way to new ones.
    void Replace(const TTmdChunk& chunk, const std::string& mesh, std::uint64_t payload,
                 TWriter write)
    {
        // The reader's own count must agree with the size in the header. If they differ, the bytes
        // between header and header plus size are not simply this list, and cutting them out could
        // take something else along.
        const std::optional<std::uint64_t> consumed = Consumed(chunk);
        const std::uint64_t at = HeaderAt(chunk);
        if (chunk.Size() < TTmdChunk::HeaderSize || !consumed ||
            *consumed != std::uint64_t(chunk.PayloadSize()) ||
            at + std::uint64_t(chunk.Size()) > FBaseSize)
            Refuse("the " + GetChunkName(chunk.Id()) + " of " + mesh + " at " +
                   HexOffset(std::int64_t(at)) +
                   " is not as long as its size says, so it cannot be replaced");
        // The size field counts the 8-byte header too and is a signed 32-bit number.
        if (8 + payload > std::uint64_t(INT32_MAX))
            Refuse("the new " + GetChunkName(chunk.Id()) + " of " + mesh +
                   " would be larger than a chunk can be");
        const std::uint32_t id = chunk.Id();
        // The header is rebuilt here, so the given writer puts out the payload alone, and exactly
        // payload bytes of it.
        FEdits.push_back({at, at + std::uint64_t(chunk.Size()), 8 + payload,
                          [id, payload, write = std::move(write)](TOutputFile& out) {
                              out.Write(&id, 4);
                              WriteI32(out, std::int64_t(8 + payload));
                              write(out);
                          }});
        // The change is noted even when it is zero; a list going from 108 to 132 bytes notes +24
        // for its containers.
        FChanged.emplace_back(&chunk, std::int64_t(payload + 8) - chunk.Size());
    }

    void Remove(const TTmdChunk& chunk, const std::string& mesh, const std::string& why)
    {
        // No look at the contents is needed, as nothing of the chunk is kept; its size must merely
        // stay within the file and cover a header.
        const std::uint64_t at = HeaderAt(chunk);
        if (chunk.Size() < 8 || at + std::uint64_t(chunk.Size()) > FBaseSize)
            Refuse("the " + GetChunkName(chunk.Id()) + " of " + mesh +
                   " reaches past the end of the file, so it cannot be removed");
        // An edit that writes nothing: the copy goes on behind the chunk.
        FEdits.push_back({at, at + std::uint64_t(chunk.Size()), 0, [](TOutputFile&) {}});
        FChanged.emplace_back(&chunk, -std::int64_t(chunk.Size()));
        Warn("mesh " + mesh + ": its " + GetChunkName(chunk.Id()) + " is removed: " + why);
    }

    // Every container around a changed chunk gets its size anew: the old one plus the change.
    void AddSizeEdits()
    {
        // Each change is added to all ancestors. A vertex list that grows by 24 and a face list
        // that shrinks by 12 in one mesh leave every container around them 12 bytes longer.
        std::map<const TTmdChunk*, std::int64_t> delta;
        for (const auto& [chunk, d] : FChanged)
            for (auto it = FParent.find(chunk); it != FParent.end(); it = FParent.find(it->second))
                delta[it->second] += d;
        for (const auto& [chunk, d] : delta) {
            // Changes that cancel out leave the size as it was, so the container's bytes stay
            // untouched.
            if (d == 0)
                continue;
            const std::int64_t size = std::int64_t(chunk->Size()) + d;
            if (size < 8 || size > INT32_MAX)
                Refuse("the " + GetChunkName(chunk->Id()) + " at " +
                       HexOffset(std::int64_t(HeaderAt(*chunk))) +
                       " would be larger than a chunk can be");
            // The size follows the 4-byte id. Only that field is replaced, so this edit does not
            // overlap those of the chunks inside the container.
            const std::uint64_t at = HeaderAt(*chunk) + 4;
            FEdits.push_back({at, at + 4, 4, [size](TOutputFile& out) { WriteI32(out, size); }});
        }
        // Write walks through the base once from front to back and needs the edits by ascending
        // position.
        std::sort(FEdits.begin(), FEdits.end(),
                  [](const TEdit& a, const TEdit& b) { return a.From < b.From; });
    }

    // ---- One mesh ----

    // The glTF's vertices that stand for base vertex b, when the triangles are the base's
    // triangles corner for corner (the vertices may be numbered and split differently).
    struct TCorrespondence {
        // A default value means no match. BaseOf is filled only when Same holds without Identity.
        bool Same = false;                 // the topology is the base's
        bool Identity = false;             // glTF vertex i is base vertex i
        std::vector<std::int32_t> BaseOf;  // per glTF vertex, -1 where no triangle uses it
    };

    TCorrespondence Correspond(const TSceneMesh& mesh, const TGltfMesh& g) const
    {
        TCorrespondence c;
        const auto base = mesh.Triangles();
        const auto ours = g.Triangles.View();
        if (base.size() != ours.size())
            return c;
        // The vertex counts must agree as well as the triangles, because Identity lets later steps
        // use one index for both sides. The byte comparison works as both triangles are three
        // 32-bit numbers.
        if (g.Positions.Size() == mesh.Positions().size() &&
            std::memcmp(base.data(), ours.data(), base.size_bytes()) == 0) {
            c.Same = c.Identity = true;
            return c;
        }
        // Several glTF vertices may stand for one base vertex. Base triangles (0,1,2), (0,2,3)
        // against (0,1,2), (3,4,5) give BaseOf 0, 1, 2, 0, 2, 3.
        c.BaseOf.assign(g.Positions.Size(), -1);
        for (std::size_t t = 0; t < base.size(); ++t)
            for (int k = 0; k < 3; ++k) {
                std::int32_t& b = c.BaseOf[ours[t][std::size_t(k)]];
                const std::int32_t want = base[t].Vertex[std::size_t(k)];
                // A glTF vertex standing for two base vertices means that vertices were merged, so
                // the lists have to be written anew.
                if (b >= 0 && b != want)
                    return {};
                b = want;
            }
        c.Same = true;
        return c;
    }

    // Per base vertex, the glTF vertex whose value replaces the base's (-1: keep the base's),
    // for one attribute; nothing when split copies of a vertex disagree.
    template <class TSame>
    std::optional<std::vector<std::int32_t>> Sources(const TCorrespondence& c,
                                                     std::size_t baseCount, std::size_t& changed,
                                                     TSame same) const
    {
        // changed tells the caller whether an edit is needed. It is separate from the result,
        // since an empty optional means disagreement, not the absence of changes.
        changed = 0;
        // same(i, i) compares vertex i of the glTF with vertex i of the base. Only the number of
        // differences is kept; PlanList and PlanSkin repeat the comparison later.
        if (c.Identity) {
            const auto counts = MapRanges(baseCount, [&](std::size_t begin, std::size_t end) {
                std::size_t n = 0;
                for (std::size_t i = begin; i < end; ++i)
                    n += !same(i, i);
                return n;
            });
            for (std::size_t n : counts)
                changed += n;
            return std::vector<std::int32_t>();  // computed as it is written
        }
        // Base vertices that no triangle uses are not reached below, keep -1 and so keep the
        // base's value.
        std::vector<std::int32_t> source(baseCount, -1);
        std::vector<std::uint8_t> state(baseCount, 0);  // 1 kept, 2 replaced
        for (std::size_t g = 0; g < c.BaseOf.size(); ++g) {
            const std::int32_t b = c.BaseOf[g];
            if (b < 0)
                continue;
            const bool keep = same(g, std::size_t(b));
            std::uint8_t& s = state[std::size_t(b)];
            // The first copy of a base vertex decides whether it is kept or replaced; later copies
            // can only confirm that.
            if (s == 0) {
                s = keep ? 1 : 2;
                if (!keep) {
                    source[std::size_t(b)] = std::int32_t(g);
                    ++changed;
                }
            } else if ((s == 1) != keep) {
                return std::nullopt;
            } else if (!keep && !same(g, std::size_t(source[std::size_t(b)]), true)) {
                return std::nullopt;
            }
        }
        return source;
    }

    // The loaded Z has the opposite sign of the stored one, so turning it back yields the file's
    // own value, as TFrame::Position does for new ones.
    static TStoredVec3 Stored(const TTmdCoord& c) { return {c.X, c.Y, -c.Z}; }

    void ImportMesh(const TSceneMesh& mesh, const TGltfMesh& g)
    {
        const std::string& name = mesh.Name;
        // PlanList and PlanSkin read FSceneMesh and FFrame, so both are set before any edit of the
        // mesh is planned.
        FSceneMesh = &mesh;
        FFrame = {};
        // The scene drops vertices that are not finite and numbers the rest anew, in order.
        if (const TTmdCoordList* list = mesh.Chunk->VertexList();
            list && list->Coords().size() != mesh.Positions().size()) {
            // Stored vertices 0, 1, 2 of which 1 holds a NaN are numbered 0, -1, 1, which has to
            // match the numbering of the scene's positions.
            auto sceneOf = std::make_shared<std::vector<std::int32_t>>(list->Coords().size());
            std::int32_t next = 0;
            for (std::size_t v = 0; v < sceneOf->size(); ++v) {
                const TTmdCoord& c = list->Coords()[v];
                (*sceneOf)[v] =
                    std::isfinite(c.X) && std::isfinite(c.Y) && std::isfinite(c.Z) ? next++ : -1;
            }
            // If the count still differs, the scene left out vertices by some other rule and no
            // number in the table could be relied on.
            if (std::size_t(next) != mesh.Positions().size())
                Refuse("mesh " + mesh.Name +
                       " of the base has vertices the import cannot tell apart");
            FFrame.SceneOf = std::move(sceneOf);
        }
        FFrame.FlipV = FScene.Options.UvOrigin == uoBottomLeft;
        if (FScene.Options.MeshSpace == msObject) {
            // Without a stored matrix ObjectWorld stays the identity.
            if (const TTmdMatrix* w = mesh.Object->WorldMatrix())
                FFrame.ObjectWorld = SceneMatrixFromStored(w->Matrix());
            const TMatrix4& m = FFrame.ObjectWorld;
            // The sign of the 3 x 3 determinant: a scale of (-1, 1, 1) gives -1 and mirrors, a
            // rotation gives 1. ImportAnew needs it to write the corners in the right order.
            FFrame.Mirrored =
                double(m[0][0]) * (double(m[1][1]) * m[2][2] - double(m[1][2]) * m[2][1]) -
                    double(m[0][1]) * (double(m[1][0]) * m[2][2] - double(m[1][2]) * m[2][0]) +
                    double(m[0][2]) * (double(m[1][0]) * m[2][1] - double(m[1][1]) * m[2][0]) <
                0;
            FFrame.ToObject = InverseAffine(FFrame.ObjectWorld);
            if (!FFrame.ToObject)
                Refuse("the WORLDMATRIX of " + name +
                       " is singular, so its vertices cannot be placed");
        }
        // The limit is 178956969 elements. Checked before any count is narrowed to 32 bits.
        if (g.Positions.Size() > MaxListCount || g.Triangles.Size() > MaxListCount)
            Refuse("mesh " + name + " has more vertices or faces than a model can hold");
        if (g.Positions.Empty() || g.Triangles.Empty())
            Refuse("mesh " + name +
                   " of the glTF has no triangles; the base's mesh would lose all its faces");
        // FirstFailing returns the number of elements when all pass. Vertices that are not finite
        // must be refused, as the scene would drop them and number the rest differently.
        const auto bad = FirstFailing(g.Positions.View(), [](const TSceneVec3& p) {
            return std::isfinite(p.X) && std::isfinite(p.Y) && std::isfinite(p.Z);
        });
        if (bad != g.Positions.Size())
            Refuse("mesh " + name + " of the glTF has a vertex that is not a finite number");

        // Planned before the choice between the two ways below, so the material is handled once
        // whichever is taken.
        ImportMaterial(mesh, g);
        const TCorrespondence c = Correspond(mesh, g);
        // ImportInPlace plans no edit before its last possible refusal, so after false ImportAnew
        // starts without a second edit for the same chunk.
        if (c.Same && ImportInPlace(mesh, g, c))
            return;
        ImportAnew(mesh, g);
    }

    // The same triangles: each list keeps the base's bytes unless some value changed, and
    // then only the changed values are new. False when split copies of a vertex disagree.
    bool ImportInPlace(const TSceneMesh& mesh, const TGltfMesh& g, const TCorrespondence& c)
    {
        const TTmdStandardMesh& chunk = *mesh.Chunk;
        const std::string& name = mesh.Name;
        const auto positions = mesh.Positions();
        const std::size_t n = positions.size();
        // Plans are held back here until every attribute has passed, because a disagreement found
        // in a later one sends the whole mesh to ImportAnew.
        struct TPlanned {
            const TTmdCoordList* List;
            std::vector<std::int32_t> Source;
            int Kind;  // 0 positions, 1 normals, 2 texture coordinates
        };
        std::vector<TPlanned> planned;
        std::size_t changed = 0;

        // The largest absolute coordinate, but at least 1, so that small meshes keep a tolerance
        // of 1e-5. A mesh reaching out to 200 gets 2e-3.
        double extent = 1;
        for (const double e : MapRanges(n, [&](std::size_t begin, std::size_t end) {
                 double m = 0;
                 for (std::size_t i = begin; i < end; ++i)
                     m = std::max({m, double(std::fabs(positions[i].X)),
                                   double(std::fabs(positions[i].Y)),
                                   double(std::fabs(positions[i].Z))});
                 return m;
             }))
            extent = std::max(extent, e);
        // Set before the comparison, which reads it through FFrame, and before PlanList copies the
        // frame, so that both judge a vertex alike.
        FFrame.PositionTolerance = PositionNoise * extent;
        auto source =
            Sources(c, n, changed, [&](std::size_t gi, std::size_t b, bool glTFOnly = false) {
                return FFrame.SamePosition(g.Positions[gi],
                                           glTFOnly ? g.Positions[b] : positions[b]);
            });
        if (!source)
            return false;
        // With no changed vertex the list gets no edit and keeps its bytes exactly.
        if (changed)
            planned.push_back({chunk.VertexList(), std::move(*source), 0});

        const auto normals = mesh.Normals();
        // Compared when both sides have normals; a glTF without them leaves the base's in place,
        // which still fit since the vertices are the same. The base's normals are brought to
        // length 1 first, so a difference in length alone is no change.
        if (!normals.empty() && !g.Normals.Empty()) {
            source =
                Sources(c, n, changed, [&](std::size_t gi, std::size_t b, bool glTFOnly = false) {
                    return TFrame::SameNormal(g.Normals[gi],
                                              glTFOnly ? g.Normals[b] : Normalised(normals[b]));
                });
            if (!source)
                return false;
            if (changed)
                planned.push_back({chunk.NormalList(), std::move(*source), 1});
        } else if (normals.empty() && !g.Normals.Empty() && !chunk.NormalList()) {
            Warn("mesh " + name + ": the glTF's normals are not taken: the base mesh has none");
        }

        const auto uvs = mesh.TexCoords();
        // The same rule as for normals. The base's coordinates are first turned into what the
        // export would have written, so that a flipped v does not look like an edit.
        if (!uvs.empty() && !g.TexCoords.Empty()) {
            source =
                Sources(c, n, changed, [&](std::size_t gi, std::size_t b, bool glTFOnly = false) {
                    return TFrame::SameUv(g.TexCoords[gi],
                                          glTFOnly ? g.TexCoords[b] : FFrame.ExportedUv(uvs[b]));
                });
            if (!source)
                return false;
            if (changed)
                planned.push_back({chunk.TextureVertexList(), std::move(*source), 2});
        } else if (uvs.empty() && !g.TexCoords.Empty() && !chunk.TextureVertexList()) {
            Warn("mesh " + name +
                 ": the glTF's texture coordinates are not taken: the base mesh has none");
        }

        std::optional<std::vector<TWeights>> weights;
        if (mesh.Skin >= 0 && g.Skin >= 0) {
            // Computed once for all glTF vertices, since the comparison and PlanSkin both use it.
            weights = SkinWeights(mesh, g);
            const TSceneSkin& skin = FScene.Skins[std::size_t(mesh.Skin)];
            source =
                Sources(c, n, changed, [&](std::size_t gi, std::size_t b, bool glTFOnly = false) {
                    return SameWeights((*weights)[gi],
                                       glTFOnly ? (*weights)[b] : ExportWeights(skin, b));
                });
            if (!source)
                return false;
            // The weights are the last attribute compared, so nothing after this line can return
            // false and the edit may be planned at once.
            if (changed)
                PlanSkin(mesh, std::move(*source), c.Identity, *weights);
        } else if (g.Skin >= 0 && mesh.Skin < 0) {
            Warn("mesh " + name + ": the glTF's weights are not taken: " +
                 (mesh.SkinRefusal.empty()
                      ? std::string("the base mesh has no skin")
                      : "the base's skin does not bind (" + mesh.SkinRefusal + ")"));
        }

        // From here on all attributes agree.
        for (TPlanned& p : planned)
            PlanList(*p.List, name, std::move(p.Source), c.Identity, p.Kind, g);
        return true;
    }

    // Writes list anew: per base vertex the base's stored value, or the glTF's where it changed.
    void PlanList(const TTmdCoordList& list, const std::string& name,
                  std::vector<std::int32_t> source, bool identity, int kind, const TGltfMesh& g)
    {
        // base covers all stored vertices, including those the scene dropped, while scene holds
        // the remaining ones. SceneVertex leads from the first numbering to the second.
        const auto base = list.Coords();
        const auto positions = g.Positions.View();
        const auto normals = g.Normals.View();
        const auto uvs = g.TexCoords.View();
        const auto scene = kind == 0   ? FSceneMesh->Positions()
                           : kind == 1 ? FSceneMesh->Normals()
                                       : FSceneMesh->TexCoords();
        // Everything is captured by value, with spans for the large arrays. The function runs
        // later, on several threads, and must give the same value for v each time.
        auto from = [frame = FFrame, base, positions, normals, uvs, kind, identity, scene,
                     source = std::move(source)](std::size_t v) -> TStoredVec3 {
            // A vertex the scene dropped has no partner in the glTF, so its stored value is
            // written back and the numbering of the file stays.
            const std::int64_t sceneVertex = frame.SceneVertex(v);
            if (sceneVertex < 0)
                return Stored(base[v]);
            const std::size_t b = std::size_t(sceneVertex);
            std::int64_t s = -1;
            if (identity) {
                // Compared again as it is written, so that no list of sources is held.
                const bool same = kind == 0   ? frame.SamePosition(positions[b], scene[b])
                                  : kind == 1 ? TFrame::SameNormal(normals[b], Normalised(scene[b]))
                                              : TFrame::SameUv(uvs[b], frame.ExportedUv(scene[b]));
                // The test has to be the one given to Sources; otherwise the number of changes
                // found there and the values written here would disagree.
                s = same ? -1 : std::int64_t(b);
            } else {
                s = source[b];
            }
            if (s < 0)
                return Stored(base[v]);
            switch (kind) {
            case 0: return frame.Position(positions[std::size_t(s)]);
            case 1: return frame.Normal(normals[std::size_t(s)]);
            default: {
                // glTF coordinates have two components; the third keeps the base's stored value.
                const TGltfUv& t = uvs[std::size_t(s)];
                return {t[0], frame.V(t[1]), -base[v].Z};
            }
            }
        };
        // The count does not change, so the new chunk is as long as the old one and no container
        // size needs an edit.
        const std::size_t count = base.size();
        Replace(list, name, 4 + 12 * std::uint64_t(count), [count, from](TOutputFile& out) {
            WriteI32(out, std::int64_t(count));
            WriteEach<TStoredVec3>(out, count, from);
        });
    }

    // Different triangles: every list the glTF carries is written from it; the lists it does
    // not carry no longer fit the vertices and go.
    void ImportAnew(const TSceneMesh& mesh, const TGltfMesh& g)
    {
        const TTmdStandardMesh& chunk = *mesh.Chunk;
        const std::string& name = mesh.Name;
        const std::size_t n = g.Positions.Size();
        // Vertices and faces are replaced together, since new faces on old vertices would name
        // wrong ones.
        if (!chunk.VertexList() || !chunk.FaceList())
            Refuse("mesh " + name + " of the base has no VERTEXLIST or FACELIST to replace");
        const auto positions = g.Positions.View();
        // The list may grow or shrink here; Replace notes the difference for AddSizeEdits.
        Replace(*chunk.VertexList(), name, 4 + 12 * std::uint64_t(n),
                [frame = FFrame, positions](TOutputFile& out) {
                    WriteI32(out, std::int64_t(positions.size()));
                    WriteEach<TStoredVec3>(out, positions.size(), [&](std::size_t i) {
                        return frame.Position(positions[i]);
                    });
                });
        const auto triangles = g.Triangles.View();
        // Copied out of the frame so that the function below does not have to refer to the
        // importer.
        const bool mirrored = FFrame.Mirrored;
        Replace(*chunk.FaceList(), name, 4 + 12 * std::uint64_t(triangles.size()),
                [triangles, mirrored](TOutputFile& out) {
                    WriteI32(out, std::int64_t(triangles.size()));
                    // The reader exchanges the second and third corners, so the file holds
                    // (a, c, b); under a mirroring object matrix the scene turned them back.
                    WriteEach<std::array<std::uint32_t, 3>>(
                        out, triangles.size(), [&](std::size_t i) {
                            const TGltfTriangle& t = triangles[i];
                            // Triangle (0, 1, 2) is stored as (0, 2, 1), or as it is when the
                            // object mirrors.
                            return mirrored ? t : std::array<std::uint32_t, 3>{t[0], t[2], t[1]};
                        });
                });
        if (const TTmdCoordList* list = chunk.NormalList()) {
            // The old list has an entry per old vertex, so it cannot stay beside the new vertex
            // list.
            if (g.Normals.Empty()) {
                Remove(*list, name, "the glTF has no normals for the new vertices");
            } else {
                const auto normals = g.Normals.View();
                Replace(*list, name, 4 + 12 * std::uint64_t(n),
                        [frame = FFrame, normals](TOutputFile& out) {
                            WriteI32(out, std::int64_t(normals.size()));
                            WriteEach<TStoredVec3>(out, normals.size(), [&](std::size_t i) {
                                return frame.Normal(normals[i]);
                            });
                        });
            }
        }
        if (const TTmdCoordList* list = chunk.TextureVertexList()) {
            if (g.TexCoords.Empty()) {
                Remove(*list, name, "the glTF has no texture coordinates for the new vertices");
            } else {
                const auto uvs = g.TexCoords.View();
                // New vertices have no stored third component to keep, so 0 is written.
                Replace(*list, name, 4 + 12 * std::uint64_t(n),
                        [frame = FFrame, uvs](TOutputFile& out) {
                            WriteI32(out, std::int64_t(uvs.size()));
                            WriteEach<TStoredVec3>(out, uvs.size(), [&](std::size_t i) {
                                return TStoredVec3{uvs[i][0], frame.V(uvs[i][1]), 0.0f};
                            });
                        });
            }
        }
        // The chunk of the skin the scene bound to this mesh, null if there is none.
        const TTmdChunk* bound =
            mesh.Skin >= 0 ? FScene.Skins[std::size_t(mesh.Skin)].Chunk : nullptr;
        if (bound && g.Skin >= 0) {
            const std::vector<TWeights> weights = SkinWeights(mesh, g);
            // With anew set, PlanSkin takes the weights of every glTF vertex and does not look at
            // the source list, hence the empty one.
            PlanSkin(mesh, {}, false, weights, true);
        } else if (bound) {
            Remove(*bound, name, "the glTF has no weights for the new vertices");
        } else if (g.Skin >= 0) {
            Warn("mesh " + name +
                 ": the glTF's weights are not taken: the base mesh has no skin that binds");
        }
        // A track the scene did not bind is left where it still fits (a refused one stays as
        // the base has it); the other track of a mesh with both no longer fits.
        for (const TTmdChunk* track : {static_cast<const TTmdChunk*>(chunk.SoftSkinTrack()),
                                       static_cast<const TTmdChunk*>(chunk.RigidSkinTrack())})
            if (track && track != bound && bound)
                Remove(*track, name, "its vertices are no longer the base's");
    }

    // ---- Materials ----

    void ImportMaterial(const TSceneMesh& mesh, const TGltfMesh& g)
    {
        // A mesh without a material chunk stays without one: a number can be replaced but not
        // added.
        const TTmdNumber* number = mesh.Chunk->MaterialNumber();
        if (!number || g.Materials.empty())
            return;
        const int index = g.Materials.front();
        // The base has one material number per mesh, while a glTF has one per primitive.
        if (std::any_of(g.Materials.begin(), g.Materials.end(),
                        [index](int m) { return m != index; }))
            Warn("mesh " + mesh.Name +
                 ": its primitives have different materials; the first one's is taken");
        // A negative index means a primitive without a material, which leaves the base's number
        // alone.
        if (index < 0)
            return;
        // Materials are matched by name, because their order in the glTF need not be the base's.
        const std::string& wanted = FDoc.MaterialNames[std::size_t(index)];
        int found = -1;
        for (std::size_t m = 0; m < FScene.Materials.size() && found < 0; ++m)
            if (FScene.Materials[m].Name == wanted)
                found = int(m);
        if (found < 0) {
            Warn("mesh " + mesh.Name + ": the base has no material " + wanted +
                 "; the mesh keeps the base's material");
            return;
        }
        // No edit when the number is already right, so that the mesh can still count as unchanged.
        if (found == mesh.Material)
            return;
        // With a MaterialBase of 1, the scene's material 2 is stored as 3. The sum is 64 bits
        // wide, so the range test below sees the true value.
        const std::int64_t value = std::int64_t(found) + FScene.Options.MaterialBase;
        if (value < INT32_MIN || value > INT32_MAX)
            Refuse("the material number of " + mesh.Name + " does not fit its chunk");
        Replace(*number, mesh.Name, 4, [value](TOutputFile& out) { WriteI32(out, value); });
    }

    // ---- Skins ----

    struct TInfluence {
        // An index into FScene.Nodes, neither a glTF joint nor a slot in the track's bone list.
        // PlanSkin turns it into a slot.
        int Node;
        float Weight;
    };
    using TWeights = std::vector<TInfluence>;  // by node, weights adding up to 1

    // Per glTF vertex: its weights on base nodes. A joint the base lacks gives its weight to
    // its nearest ancestor that the base has.
    std::vector<TWeights> SkinWeights(const TSceneMesh& mesh, const TGltfMesh& g)
    {
        // toBase holds a base node for each joint, or -1 if neither the joint nor an ancestor has
        // a usable name in the base.
        const std::vector<int>& joints = FDoc.SkinJoints[std::size_t(g.Skin)];
        std::vector<int> toBase(joints.size(), -1);
        for (std::size_t j = 0; j < joints.size(); ++j) {
            int v = joints[j];
            std::size_t steps = 0;
            // The step limit ends the climb even if the parents form a circle. A joint "hand_end"
            // that the base lacks ends up on its parent "hand" if the base has that.
            while (v >= 0 && steps++ <= FDoc.NodeNames.size()) {
                const int node = NodeOfName(FDoc.NodeNames[std::size_t(v)]);
                if (node >= 0) {
                    toBase[j] = node;
                    break;
                }
                v = FDoc.NodeParents[std::size_t(v)];
            }
        }
        // Weights and joints lie flat, k per vertex: influence s of vertex v is at v * k + s.
        const std::size_t n = g.Positions.Size(), k = g.Influences;
        std::vector<TWeights> weights(n);
        std::vector<std::size_t> moved(joints.size()), lost(joints.size());
        std::size_t empty = 0;
        for (std::size_t v = 0; v < n; ++v) {
            TWeights& w = weights[v];
            double sum = 0;
            for (std::size_t s = 0; s < k; ++s) {
                const float weight = g.Weights[v * k + s];
                // Written this way so that NaN is skipped along with zero and negative weights.
                if (!(weight > 0))
                    continue;
                const std::uint32_t j = g.Joints[v * k + s];
                const int node = toBase[j];
                if (node < 0) {
                    // A lost weight does not enter sum, so the weights that remain are scaled up
                    // to fill its place.
                    ++lost[j];
                    continue;
                }
                if (FDoc.NodeNames[std::size_t(joints[j])] != FScene.Nodes[std::size_t(node)].Name)
                    ++moved[j];
                // Two joints may lead to the same node; their weights are added, so that a node
                // appears once per vertex. 0.6 on "hand" and 0.4 on a missing child of it become 1
                // on "hand".
                auto it = std::find_if(w.begin(), w.end(),
                                       [node](const TInfluence& i) { return i.Node == node; });
                if (it == w.end())
                    w.push_back({node, weight});
                else
                    it->Weight += weight;
                sum += weight;
            }
            // Left empty here and counted for the warning; PlanSkin puts in the first bone when it
            // stores the vertex. Going on also avoids dividing by a sum of zero.
            if (w.empty()) {
                ++empty;
                continue;
            }
            // Kept weights of 0.6 and 0.2 become 0.75 and 0.25.
            for (TInfluence& i : w)
                i.Weight = float(i.Weight / sum);
            // SameWeights compares entry by entry and relies on this order.
            std::sort(w.begin(), w.end(),
                      [](const TInfluence& a, const TInfluence& b) { return a.Node < b.Node; });
        }
        // Reported per joint with a count, after the loop, instead of once for each vertex.
        for (std::size_t j = 0; j < joints.size(); ++j) {
            const std::string& jn = FDoc.NodeNames[std::size_t(joints[j])];
            if (moved[j])
                Warn("mesh " + mesh.Name + ": the base has no bone " + jn + "; its weights on " +
                     Plural(moved[j], "vertex", "vertices") + " go to " +
                     FScene.Nodes[std::size_t(toBase[j])].Name);
            if (lost[j])
                Warn("mesh " + mesh.Name + ": the base has no bone " + jn +
                     " nor any of its parents; its weights on " +
                     Plural(lost[j], "vertex", "vertices") + " are dropped");
        }
        if (empty)
            Warn("mesh " + mesh.Name + ": " + Plural(empty, "vertex has", "vertices have") +
                 " no weight left; they are bound to the first bone of the skin with weight 1");
        // The caller must have made sure that the mesh has a skin. A different number of joints is
        // no obstacle, since they are matched by name.
        const std::size_t bones = FScene.Skins[std::size_t(mesh.Skin)].Joints.size();
        if (joints.size() != bones)
            Warn("mesh " + mesh.Name + ": the glTF's skin has " +
                 Plural(joints.size(), "joint", "joints") + ", the base's " +
                 std::to_string(bones));
        return weights;
    }

    // A base node a skin track can name under the chosen reading, found by name.
    int NodeOfName(const std::string& name) const
    {
        const auto it = FNodeByName.find(name);
        if (it == FNodeByName.end())
            return -1;
        // A node that is found but cannot be named in a track counts as missing, so SkinWeights
        // climbs on to its parent.
        return Nameable(it->second) ? it->second : -1;
    }

    bool Nameable(int node) const
    {
        // Where tracks name bones by index, any node can be named.
        if (FScene.Options.BoneReference == brIndex)
            return true;
        const auto& number = FScene.Nodes[std::size_t(node)].Number;
        if (!number)
            return false;
        // If two nodes carry the number 7, a stored 7 leads to the first in pre-order, so the
        // second cannot be named even though it has a number.
        const auto it = FNodeByNumber.find(*number);
        return it != FNodeByNumber.end() && it->second == node;
    }

    // b is a vertex number of the scene, not of the file. The result has the form SkinWeights
    // gives, nodes in ascending order and without zero weights, so the two can be compared.
    static TWeights ExportWeights(const TSceneSkin& skin, std::size_t b)
    {
        TWeights w;
        for (int k = 0; k < TSceneSkin::MaxInfluences; ++k)
            if (skin.VertexWeights[b][std::size_t(k)] > 0)
                w.push_back({skin.Joints[skin.VertexJoints[b][std::size_t(k)]],
                             skin.VertexWeights[b][std::size_t(k)]});
        std::sort(w.begin(), w.end(),
                  [](const TInfluence& a, const TInfluence& b2) { return a.Node < b2.Node; });
        return w;
    }

    static bool SameWeights(const TWeights& a, const TWeights& b)
    {
        // A different number of bones is a change, whatever the weights.
        if (a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (a[i].Node != b[i].Node || !Near(a[i].Weight, b[i].Weight, WeightNoise))
                return false;
        return true;
    }

    // Writes the skin track the scene bound anew. In place (anew false), vertices whose
    // weights did not change keep their stored pairs.
    void PlanSkin(const TSceneMesh& mesh, std::vector<std::int32_t> source, bool identity,
                  const std::vector<TWeights>& weights, bool anew = false)
    {
        // The chunk is a soft or a rigid track; exactly one of the two pointers below is expected
        // to be set, and the code takes rigid where soft is null.
        const TSceneSkin& skin = FScene.Skins[std::size_t(mesh.Skin)];
        const auto* soft = dynamic_cast<const TTmdSoftSkinTrack*>(skin.Chunk);
        const auto* rigid = dynamic_cast<const TTmdRigidSkinTrack*>(skin.Chunk);
        // The stored bone list is kept whole and in order, and new bones go at its end. Vertices
        // that keep their stored pairs refer to it by slot, so removing or moving an entry would
        // bind them to other bones.
        std::vector<std::int32_t> list(
            soft ? soft->BoneIndices().begin() : rigid->BoneIndices().begin(),
            soft ? soft->BoneIndices().end() : rigid->BoneIndices().end());
        // From node to slot. A bone number that leads to no node is filed under -1, which no
        // influence has, and its slot stays in the list.
        std::unordered_map<int, std::int32_t> slotOf;
        for (std::size_t i = 0; i < list.size(); ++i) {
            int node = -1;
            if (FScene.Options.BoneReference == brNumber) {
                if (const auto it = FNodeByNumber.find(list[i]); it != FNodeByNumber.end())
                    node = it->second;
            } else {
                node = list[i];
            }
            // If a node is listed twice, its first slot is used for new pairs.
            slotOf.try_emplace(node, std::int32_t(i));
        }
        const auto slot = [&](int node) {
            // The size of the list before the push is the slot of the bone about to be added. With
            // bones 5, 9 stored, a new one gets slot 2.
            const auto [it, added] = slotOf.try_emplace(node, std::int32_t(list.size()));
            // The number is present, because NodeOfName lets through only nodes that Nameable
            // accepts.
            if (added)
                list.push_back(FScene.Options.BoneReference == brNumber
                                   ? *FScene.Nodes[std::size_t(node)].Number
                                   : std::int32_t(node));
            return it->second;
        };
        // Per stored vertex (per glTF vertex when anew): the pairs to store, or none to keep
        // the base's.
        const std::size_t vertices =
            anew ? weights.size()
                 : (soft ? std::size_t(soft->WeightGroupCount()) : rigid->BoneAssignments().size());
        std::vector<std::optional<std::vector<TTmdBoneWeight>>> groups(vertices);
        std::size_t dropped = 0;
        const int firstNode = skin.Joints.empty() ? 0 : skin.Joints.front();
        for (std::size_t v = 0; v < vertices; ++v) {
            std::int64_t s = std::int64_t(v);
            // For a new mesh, vertex v of the track is simply vertex v of the glTF.
            if (!anew) {
                // In place, the stored number goes to the scene's number first, and from there to
                // the glTF vertex whose weights replace it. A -1 at either step leaves the group
                // unset.
                const std::int64_t b = FFrame.SceneVertex(v);
                if (b < 0)
                    continue;
                // Under Identity no source list exists, so the comparison made by Sources is
                // repeated for this vertex.
                s = identity
                        ? (SameWeights(weights[std::size_t(b)], ExportWeights(skin, std::size_t(b)))
                               ? -1
                               : b)
                        : source[std::size_t(b)];
                if (s < 0)
                    continue;
            }
            TWeights w = weights[std::size_t(s)];
            // Every stored vertex gets at least one bone, as the warning of SkinWeights announces.
            if (w.empty())
                w.push_back({firstNode, 1.0f});
            // Heaviest first, which is also the one a rigid track keeps. The sort is stable, so
            // equal weights stay in node order and the output does not vary.
            std::stable_sort(w.begin(), w.end(), [](const TInfluence& a, const TInfluence& c) {
                return a.Weight > c.Weight;
            });
            std::vector<TTmdBoneWeight> pairs;
            for (const TInfluence& i : w)
                pairs.push_back({slot(i.Node), i.Weight});
            // A rigid track stores a bone slot per vertex and no weight, so there is nothing to
            // scale after the rest is cut.
            if (rigid && pairs.size() > 1) {
                ++dropped;
                pairs.erase(pairs.begin() + 1, pairs.end());
            }
            groups[v] = std::move(pairs);
        }
        if (dropped)
            Warn("mesh " + mesh.Name + ": " + Plural(dropped, "vertex has", "vertices have") +
                 " more than one bone; the rigid skin track keeps the heaviest");
        // Far below the point where the list's 4 bytes per bone would overflow a chunk; Replace
        // still tests the whole payload.
        if (list.size() > std::size_t(INT32_MAX / 8))
            Refuse("the skin of " + mesh.Name + " has more bones than a track can hold");
        const std::string& name = mesh.Name;
        if (rigid) {
            const auto base = rigid->BoneAssignments();
            // The 8 are the two counts, of bones and of vertices, which the writer below puts out
            // in front of each array.
            const std::uint64_t payload =
                8 + 4 * std::uint64_t(list.size()) + 4 * std::uint64_t(vertices);
            Replace(*rigid, name, payload,
                    [list, groups = std::move(groups), base](TOutputFile& out) {
                        WriteI32(out, std::int64_t(list.size()));
                        out.Write(list.data(), list.size() * 4);
                        WriteI32(out, std::int64_t(groups.size()));
                        // A group that is set has at least one pair, so taking the first is in
                        // order; an unset one writes the base's stored slot.
                        for (std::size_t b = 0; b < groups.size(); ++b)
                            WriteI32(out, groups[b] ? (*groups[b])[0].BoneIndex : base[b]);
                    });
            return;
        }
        // Must follow the same layout as the writer below: two counts, the bones, then a count and
        // the pairs for each vertex. total is the second count.
        std::uint64_t payload = 8 + 4 * std::uint64_t(list.size()), total = 0;
        for (std::size_t b = 0; b < vertices; ++b) {
            const std::size_t k =
                groups[b] ? groups[b]->size() : soft->WeightGroups(std::int32_t(b)).size();
            payload += 4 + 8 * std::uint64_t(k);
            total += k;
        }
        if (total > std::uint64_t(INT32_MAX) || payload > std::uint64_t(INT32_MAX))
            Refuse("the skin of " + mesh.Name + " has more weights than a track can hold");
        // The groups are moved into the writer, while unchanged ones are read from the loaded
        // track, so the base model has to live until this has run.
        Replace(*soft, name, payload,
                [list, total, groups = std::move(groups), soft](TOutputFile& out) {
                    WriteI32(out, std::int64_t(list.size()));
                    out.Write(list.data(), list.size() * 4);
                    WriteI32(out, std::int64_t(total));
                    for (std::size_t b = 0; b < groups.size(); ++b) {
                        const std::span<const TTmdBoneWeight> pairs =
                            groups[b] ? std::span<const TTmdBoneWeight>(*groups[b])
                                      : soft->WeightGroups(std::int32_t(b));
                        WriteI32(out, std::int64_t(pairs.size()));
                        // A pair goes out as it lies in memory and is counted above as 8 bytes.
                        out.Write(pairs.data(), pairs.size_bytes());
                    }
                });
    }

    const TTmd& FTmd;
    const TScene& FScene;
    const TGltfDocument& FDoc;
    TImportReport& FReport;
    std::uint64_t FBaseSize;
    // From a chunk to the container around it; top-level chunks are absent.
    std::unordered_map<const TTmdChunk*, const TTmdChunk*> FParent;
    std::unordered_map<std::int32_t, int> FNodeByNumber;
    std::unordered_map<std::string, int> FNodeByName;
    // In the order of planning until AddSizeEdits sorts them by position.
    std::vector<TEdit> FEdits;
    // Each replaced or removed chunk with its change in length in bytes, the input of
    // AddSizeEdits.
    std::vector<std::pair<const TTmdChunk*, std::int64_t>> FChanged;
    // The mesh being imported.
    const TSceneMesh* FSceneMesh = nullptr;
    // Valid for the mesh in ImportMesh only; the edits carry copies.
    TFrame FFrame;
};

// The base file, mapped to copy its bytes; pages already copied are given back.
class TBaseBytes {
public:
    explicit TBaseBytes(const std::string& path)
    {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        if (fd < 0 || ::fstat(fd, &st) != 0) {
            // A destructor does not run for an object whose constructor throws, so each failure
            // closes the descriptor by hand.
            if (fd >= 0)
                ::close(fd);
            throw EImportError(ifLoad, path, "cannot be opened");
        }
        FSize = std::size_t(st.st_size);
        // mmap refuses a length of zero; an empty file keeps a null FData and has nothing to copy.
        if (FSize) {
            void* p = ::mmap(nullptr, FSize, PROT_READ, MAP_PRIVATE, fd, 0);
            if (p == MAP_FAILED) {
                ::close(fd);
                throw EImportError(ifLoad, path, "cannot be read");
            }
            FData = static_cast<const char*>(p);
            ::madvise(p, FSize, MADV_SEQUENTIAL);
        }
        // The descriptor stays open beside the mapping, because Copy first tries to copy from file
        // to file.
        FFd = fd;
    }
    ~TBaseBytes()
    {
        if (FFd >= 0)
            ::close(FFd);
        if (FData)
            ::munmap(const_cast<char*>(FData), FSize);
    }
    // A copy would unmap and close the same things twice.
    TBaseBytes(const TBaseBytes&) = delete;
    TBaseBytes& operator=(const TBaseBytes&) = delete;

    std::size_t Size() const { return FSize; }

    void Copy(TOutputFile& out, std::uint64_t from, std::uint64_t to)
    {
        if (FFd >= 0 && to > from) {
            // CopyFrom returns how many bytes it managed, possibly fewer than asked for. The rest
            // goes through the mapping, from the place it reached.
            from += out.CopyFrom(FFd, from, to - from);
            if (from == to)
                return;
            ::close(FFd);
            // With the descriptor gone, later calls go to the mapping straight away.
            FFd = -1;  // the kernel cannot copy between these files: through the mapping
        }
        // 4 MiB at a time, so that the pages of one part can be given back before the next is
        // read.
        constexpr std::uint64_t Part = 4 << 20;
        const std::uint64_t page = std::uint64_t(::sysconf(_SC_PAGESIZE));
        while (from < to) {
            const std::uint64_t n = std::min(Part, to - from);
            out.Write(FData + from, std::size_t(n));
            // Both ends are rounded down to whole pages. With pages of 4096, from 1000 and n
            // 10000, bytes 0 to 8192 are given back, and the page holding byte 11000 waits for the
            // next part.
            const std::uint64_t start = from & ~(page - 1), end = (from + n) & ~(page - 1);
            // Giving pages back loses nothing: the mapping is read-only, and a page needed again
            // is read from the file.
            if (end > start)
                ::madvise(const_cast<char*>(FData) + start, std::size_t(end - start),
                          MADV_DONTNEED);
            from += n;
        }
    }

private:
    const char* FData = nullptr;
    std::size_t FSize = 0;
    int FFd = -1;
};

// Writes the base's bytes with the edits in place, then publishes them when the new model
// loads and adds no check error to the base's.
// release frees the base model and the glTF before the new model is loaded to be checked.
void Write(TBaseBytes& base, const std::vector<TEdit>& edits, std::uint64_t total,
           const std::string& basePath, const std::string& outPath, const TReplaceRules& rules,
           const TImportOptions& options, const std::function<void()>& release)
{
    // Taken now because release empties the caller's list, which is the very list edits refers to.
    // After release edits must not be used.
    const bool edited = !edits.empty();
    TOutputFile out(outPath, rules);
    out.Reserve(total);
    std::uint64_t at = 0;
    const auto progress = [&] {
        if (options.Progress)
            options.Progress(out.Written(), total);
    };
    // Copies the gap before each edit, then lets the edit write its own bytes. The edits have to
    // be in ascending order and must not overlap.
    for (const TEdit& e : edits) {
        base.Copy(out, at, e.From);
        progress();
        e.Write(out);
        progress();
        // The replaced bytes of the base are skipped here.
        at = e.To;
    }
    base.Copy(out, at, base.Size());
    out.Close();
    progress();
    // Finds an edit whose writer put out another number of bytes than its Size, in which case
    // container sizes would be wrong as well.
    if (out.Written() != total)
        throw EImportError(ifImport, outPath, "the new model came out at an unexpected size");

    if (edited) {
        // The new model must load and add no error to those the base has; the base is checked
        // only when the new model has errors, after the new one is done with.
        release();
        std::map<std::string, int> after;
        std::string first;
        {
            // The block ends the life of the new model before the base is loaded again below, so
            // two models are not in memory at once.
            TTmd written;
            // The temporary file is checked; the target is not touched until Publish.
            const TCheckReport check = CheckModelFile(written, out.TempPath());
            if (!check.Loaded)
                throw EImportError(
                    ifImport, outPath,
                    "the new model would not load (" +
                        (check.Findings.empty() ? std::string() : check.Findings.front().Message) +
                        "); nothing is written");
            after = ErrorCounts(check);
            for (const TCheckFinding& f : check.Findings)
                if (f.Severity == svError && first.empty())
                    first = f.Code + ": " + f.Message;
        }
        if (!after.empty()) {
            TTmd again;
            const std::map<std::string, int> before = ErrorCounts(CheckModelFile(again, basePath));
            for (const auto& [code, count] : after) {
                const auto it = before.find(code);
                // Compared code by code: if the base has two errors of a code, two in the new
                // model pass and three are refused. A code the base lacks is refused at once.
                if (it == before.end() || it->second < count)
                    throw EImportError(ifImport, outPath,
                                       "the new model would not check clean (error " + code +
                                           ", first: " + first + "); nothing is written");
            }
        }
    }
    // Reached only when no check above has thrown.
    out.Publish();
}

}  // namespace

namespace {

void Import(const std::string& basePath, const std::string& gltfPath,
            const std::function<TGltfDocument()>& read, const std::string& outPath,
            const TImportOptions& options, TImportReport& report)
{
    // Never over an input, whatever name it is given: refused before anything is read.
    TReplaceRules rules;
    // The inputs are entered before the first call of refuse, which would otherwise let the output
    // replace them.
    rules.AddInput(basePath);
    // Empty when the glTF came as bytes in memory.
    if (!gltfPath.empty())
        rules.AddInput(gltfPath);
    rules.ReplaceWriteProtected = options.ReplaceWriteProtected;
    // Called twice: at once, to fail before any work, and again when the glTF has named the
    // further files it is made of.
    const auto refuse = [&] {
        if (const TRefusal refusal = RefusalToReplace(outPath, rules))
            throw EImportError(refusal.Kind == rkWriteProtected ? ifWriteProtected : ifImport,
                               outPath, refusal.Reason);
    };
    refuse();

    // Most of the new model is the base's bytes: they are copied on another core while the
    // base is read and compared with the glTF, and that copy is the new model when nothing
    // changed. Otherwise it is thrown away and the new model written with its changes.
    std::optional<TBaseBytes> base;
    try {
        base.emplace(basePath);
    } catch (const EImportError&) {
        // The load below says why the base cannot be read.
    }
    std::optional<TOutputFile> copy;
    std::exception_ptr copyFailed;
    // Declared after base, copy and copyFailed, so it is destroyed, and thereby joined, before
    // them. If an exception leaves this function, the thread does not go on using objects that are
    // gone.
    std::jthread copier;
    if (base) {
        try {
            // Opened on this thread, so that a target that cannot be written is reported before
            // the base is loaded.
            copy.emplace(outPath, rules);
        } catch (const EOutputWriteProtected& e) {
            throw EImportError(ifWriteProtected, e.Message());
        } catch (const EExportError& e) {
            throw EImportError(ifImport, e.Message());
        }
        copy->Reserve(base->Size());
        try {
            copier = std::jthread([&] {
                try {
                    base->Copy(*copy, 0, base->Size());
                    copy->Close();
                } catch (...) {
                    // An exception leaving a thread ends the program, so it is kept and thrown
                    // later, if the copy turns out to be needed.
                    copyFailed = std::current_exception();
                }
            });
        } catch (const std::system_error&) {
            // If no thread can be started the copy is given up and the model is written by Write
            // below, even when nothing changed.
            copy.reset();
        }
    }
    const auto dropCopy = [&] {
        // The thread must be done before the file it writes to is destroyed.
        if (copier.joinable())
            copier.join();
        copy.reset();
    };

    auto tmd = std::make_unique<TTmd>();
    try {
        tmd->LoadFromFile(basePath);
    } catch (const std::exception& e) {
        dropCopy();
        throw EImportError(ifLoad, basePath, e.what());
    }
    // The model loaded although mapping the file failed before. A second failure is reported,
    // since the bytes are needed from here on.
    if (!base)
        base.emplace(basePath);
    auto scene = std::make_unique<TScene>(BuildScene(*tmd, basePath, options.Scene));
    // read is called only now, so a base that does not load is reported before any fault of the
    // glTF.
    auto doc = std::make_unique<TGltfDocument>(read());
    for (const std::string& file : doc->Files)
        rules.AddInput(file);
    // The output may be one of the files just added, such as a buffer beside the glTF.
    refuse();

    auto importer = std::make_unique<TImporter>(*tmd, *scene, *doc, report, base->Size());
    importer->Plan();
    // Asked before the edits are moved away, as it sums them.
    const std::uint64_t total = importer->OutputSize();
    if (total >= TZelFile::MaxFileSize)
        throw EImportError(ifImport, outPath,
                           "the new model would be 2 GiB or larger, more than a model file can be");
    std::vector<TEdit> edits = std::move(importer->Edits());
    // Joined before copy and copyFailed are looked at; both belong to the thread until then.
    if (copier.joinable())
        copier.join();
    // Without edits the plain copy is the result, and no check of the model is needed as its bytes
    // are the base's. A failed copy matters only in this case.
    if (copy && edits.empty()) {
        if (copyFailed)
            try {
                std::rethrow_exception(copyFailed);
            } catch (const EExportError& e) {
                throw EImportError(ifImport, e.Message());
            }
        if (copy->Written() != total)
            throw EImportError(ifImport, outPath, "the new model came out at an unexpected size");
        if (options.Progress)
            options.Progress(total, total);
        try {
            copy->Publish();
        } catch (const EExportError& e) {
            throw EImportError(ifImport, e.Message());
        }
        return;
    }
    // The unused copy is dropped before Write opens a new output for the same target.
    copy.reset();
    try {
        Write(*base, edits, total, basePath, outPath, rules, options, [&] {
            // The writers refer to the scene and the glTF; all are done with now.
            edits.clear();
            // The order follows who refers to whom: the edits and the importer hold views into the
            // glTF, the scene and the model, and so go before them.
            importer.reset();
            doc.reset();
            scene.reset();
            tmd.reset();
        });
    } catch (const EOutputWriteProtected& e) {
        // Kept apart from other output errors so that the caller can tell a write-protected target
        // by its kind.
        throw EImportError(ifWriteProtected, e.Message());
    } catch (const EExportError& e) {
        throw EImportError(ifImport, e.Message());
    }
}

}  // namespace

// MaxListCount is passed to the reader as the limit for the glTF's lists, the same one ImportMesh
// tests.
void ImportModel(const std::string& basePath, const std::string& gltfPath,
                 const std::string& outPath, const TImportOptions& options, TImportReport& report)
{
    Import(
        basePath, gltfPath, [&] { return ReadGltf(gltfPath, MaxListCount); }, outPath, options,
        report);
}

// Passes an empty path, so the inputs guarded against replacement are the base and the files the
// glTF names. gltfName goes to the reader alone.
void ImportModelFromBytes(const std::string& basePath, std::span<const std::uint8_t> gltf,
                          const std::string& gltfName, const std::string& outPath,
                          const TImportOptions& options, TImportReport& report)
{
    Import(
        basePath, {}, [&] { return ReadGltfBytes(gltf, gltfName, MaxListCount); }, outPath, options,
        report);
}
