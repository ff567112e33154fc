// Building the neutral scene of a loaded model.
#include "Scene.h"

#include "BoneTree.h"
#include "ParallelRanges.h"
#include "TextCodec.h"
#include "TextureFile.h"
#include "zeltmdlib.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <filesystem>
#include <map>
#include <unordered_map>
#include <utility>

// ---- Report ----

void TSceneReport::Add(TSceneWarningKind kind, std::string text, const TTmdChunk* chunk)
{
    // The offset is copied out of the chunk here. A warning without a chunk gets offset 0, but
    // Lines tells the two cases apart by the pointer, so a chunk that really lies at offset 0
    // still gets its heading.
    Warnings.push_back({kind, std::move(text), chunk, chunk ? chunk->Offset() : 0u});
}

std::vector<std::string> TSceneReport::Lines() const
{
    std::vector<std::string> lines;
    lines.reserve(Warnings.size());
    for (const TSceneWarning& w : Warnings) {
        if (!w.Chunk) {
            lines.push_back(w.Text);
            continue;
        }
        // snprintf cuts the heading to the 64 bytes of the buffer if a chunk name is long. The
        // offset is padded to eight hexadecimal digits: 420 prints as 0x000001A4.
        char head[64];
        std::snprintf(head, sizeof head, "%s at 0x%.8X: ", GetChunkName(w.Chunk->Id()).c_str(),
                      w.Offset);
        lines.push_back(head + w.Text);
    }
    return lines;
}

// ---- Mesh views ----

std::span<const TSceneVec3> TSceneMesh::Positions() const
{
    // A non-empty own list wins over the view. Code that alters the data fills the own list, and
    // code that discards it has to empty both, or the other one shows through. The same holds for
    // the three accessors below.
    return FOwnPositions.empty() ? FPositions : std::span<const TSceneVec3>(FOwnPositions);
}

std::span<const TSceneVec3> TSceneMesh::Normals() const
{
    return FOwnNormals.empty() ? FNormals : std::span<const TSceneVec3>(FOwnNormals);
}

std::span<const TSceneVec3> TSceneMesh::TexCoords() const
{
    return FOwnTexCoords.empty() ? FTexCoords : std::span<const TSceneVec3>(FOwnTexCoords);
}

std::span<const TSceneTriangle> TSceneMesh::Triangles() const
{
    // When BuildMesh drops all the faces, the own list is empty, but FTriangles was never set on
    // that path, so the result is empty too.
    return FOwnTriangles.empty() ? FTriangles : std::span<const TSceneTriangle>(FOwnTriangles);
}

std::vector<int> TScene::PreOrder() const
{
    return TreePreOrder(Roots, Nodes);
}

// ---- Builder ----

namespace {

// Gives the count with its noun for the report texts: 1 gives "1 face", while 0 and 2 give "0
// faces" and "2 faces".
std::string Count(std::size_t n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

bool Finite(const TSceneVec3& v)
{
    return std::isfinite(v.X) && std::isfinite(v.Y) && std::isfinite(v.Z);
}

// Normals [begin, end): how many are off unit length, or SIZE_MAX after one with no direction.
// Their lengths two at a time where SSE2 has them, the same in double as one at a time.
std::size_t NormalsOff(std::span<const TSceneVec3> normals, std::size_t begin, std::size_t end)
{
    std::size_t off = 0;
    // Returns false for a length that is zero, infinite or NaN, since no direction can be had from
    // it. Otherwise it tallies lengths more than 0.001 away from 1: 1.0005 passes, 1.002 is
    // counted.
    const auto count = [&off](double length) {
        if (!std::isfinite(length) || length == 0.0)
            return false;
        off += std::fabs(length - 1.0) > 1e-3;
        return true;
    };
    // Both loops share this index. With SSE2 a range of five normals is taken as two pairs and the
    // scalar loop does the last one; without it the scalar loop does them all.
    std::size_t i = begin;
#if defined(__SSE2__)
    for (; i + 2 <= end; i += 2) {
        const TSceneVec3& a = normals[i];
        const TSceneVec3& b = normals[i + 1];
        // _mm_set_pd takes the high half first, so a ends up in lengths[0] and b in lengths[1].
        // The floats are widened to double before they are squared, so 1e30 squares to 1e60
        // instead of overflowing.
        const __m128d x = _mm_set_pd(b.X, a.X), y = _mm_set_pd(b.Y, a.Y), z = _mm_set_pd(b.Z, a.Z);
        double lengths[2];
        _mm_storeu_pd(lengths,
                      _mm_sqrt_pd(_mm_add_pd(_mm_add_pd(_mm_mul_pd(x, x), _mm_mul_pd(y, y)),
                                             _mm_mul_pd(z, z))));
        if (!count(lengths[0]) || !count(lengths[1]))
            return SIZE_MAX;
    }
#endif
    for (; i < end; ++i) {
        const TSceneVec3& n = normals[i];
        // The products are in double and added in the same order as in the pair loop, so a normal
        // gets the same verdict whichever loop it falls into.
        if (!count(std::sqrt(double(n.X) * n.X + double(n.Y) * n.Y + double(n.Z) * n.Z)))
            return SIZE_MAX;
    }
    return off;
}

// The finite vertices of a list that holds some that are not, numbered anew in order; with
// nothing in it, every vertex is kept as it is numbered.
struct TKeptVertices {
    std::vector<std::uint32_t> Stored;   // the stored number of each kept vertex
    std::vector<std::int32_t> Renumber;  // per stored vertex: its new number, or -1

    explicit TKeptVertices(std::span<const TSceneVec3> vertices)
    {
        // With all vertices finite both lists stay empty, which All reads as "nothing dropped";
        // the usual mesh thus pays for no renumbering table.
        if (FirstFailing(vertices, Finite) == vertices.size())
            return;
        Renumber.resize(vertices.size());
        for (std::size_t v = 0; v < vertices.size(); ++v) {
            // The size of Stored before the push is the new number. For four vertices of which
            // number 1 is not finite, Stored becomes {0, 2, 3} and Renumber {0, -1, 1, 2}.
            Renumber[v] = Finite(vertices[v]) ? std::int32_t(Stored.size()) : -1;
            if (Renumber[v] >= 0)
                Stored.push_back(std::uint32_t(v));
        }
    }
    bool All() const { return Renumber.empty(); }
    std::size_t Dropped() const { return Renumber.size() - Stored.size(); }
    // A per-vertex list of the stored numbering, cut to the kept vertices.
    std::vector<TSceneVec3> Take(std::span<const TSceneVec3> perVertex) const
    {
        // Call this only when All is false, as Stored is otherwise empty and so would be the
        // result. The list passed in must have an entry for each stored vertex; PerVertex checks
        // that for normals and texture coordinates.
        std::vector<TSceneVec3> kept;
        kept.reserve(Stored.size());
        for (const std::uint32_t v : Stored)
            kept.push_back(perVertex[v]);
        return kept;
    }
    // Drops the faces with a dropped corner and renumbers the others; returns how many went.
    std::size_t RenumberFaces(std::vector<TSceneTriangle>& faces) const
    {
        const std::size_t before = faces.size();
        // Erasing has to come before renumbering, because the test reads stored numbers. The
        // corners must already lie inside the vertex list, as they index Renumber unchecked. With
        // Renumber {0, -1, 1, 2}, face (0, 1, 2) goes and face (0, 2, 3) becomes (0, 1, 2).
        std::erase_if(faces, [this](const TSceneTriangle& f) {
            return std::any_of(f.Vertex.begin(), f.Vertex.end(),
                               [this](std::int32_t v) { return Renumber[std::size_t(v)] < 0; });
        });
        for (TSceneTriangle& f : faces)
            for (std::int32_t& v : f.Vertex)
                v = Renumber[std::size_t(v)];
        return before - faces.size();
    }
};

}  // namespace

// Builds one scene from one loaded model and is then spent, since Build moves the scene out.
// Meshes, materials and nodes keep pointers and views into the model's chunks instead of copies
// where nothing had to be changed, so the model must outlive the scene.
class TSceneBuilder {
public:
    TSceneBuilder(const TTmd& tmd, const std::string& modelPath, const TSceneOptions& options)
        : FTmd(tmd), FOptions(options)
    {
        FScene.Options = options;
        FScene.ModelPath = modelPath;
    }

    TScene Build()
    {
        // A model without a main chunk yields a scene that carries its options and path but no
        // nodes, materials or meshes.
        const TTmdMain* main = FTmd.Main();
        if (!main)
            return std::move(FScene);
        // The order matters: meshes check their node and material indices against the finished
        // lists, and skins need the nodes' world matrices and the number lookup that BuildNodes
        // fills last.
        BuildNodes(*main);
        BuildMaterials(*main);
        BuildMeshes(*main);
        return std::move(FScene);
    }

private:
    TSceneReport& Report() { return FScene.Report; }

    // Copies the bone tree into scene nodes, then works out both matrices of each node, one read
    // from the file and the other derived, and finally indexes the nodes by number for the skins.
    void BuildNodes(const TTmdMain& main)
    {
        TBoneTree tree = BuildBoneTree(&main);
        FScene.Nodes.resize(tree.Nodes.size());
        for (std::size_t i = 0; i < tree.Nodes.size(); ++i) {
            // Node i of the scene is node i of the tree, so the parent, child and root indices
            // carry over unchanged. The strings and child lists are moved, leaving the tree's
            // nodes gutted.
            TBoneNode& from = tree.Nodes[i];
            TSceneNode& node = FScene.Nodes[i];
            node.Name = std::move(from.Text);
            node.RawName = std::move(from.Name);
            node.Parent = from.Parent;
            node.Children = std::move(from.Children);
            node.XFormObject = from.XFormObject;
            node.TrackItem = from.TrackItem;
            // A node without a number is left out of the number lookup below, so a skin that
            // refers to bones by number cannot reach it.
            if (from.XFormObject && from.XFormObject->Number())
                node.Number = from.XFormObject->Number()->Value();
        }
        FScene.Roots = std::move(tree.Roots);
        ReportUnpaired(main);

        // Parents have to come before their children, because both branches read parent->World,
        // which must be final by then.
        for (int v : FScene.PreOrder()) {
            TSceneNode& node = FScene.Nodes[v];
            const TSceneNode* parent = node.Parent >= 0 ? &FScene.Nodes[node.Parent] : nullptr;
            if (FOptions.NodeMatrix == nmWorld) {
                // The track item is dereferenced here and in the other branch, so each node must
                // have one; transform objects without one are kept out of the hierarchy.
                node.World =
                    ItemMatrix(node.TrackItem, node.TrackItem->WorldMatrix(), "WORLDMATRIX");
                // This is already right for a root, and it is also the fallback when the parent's
                // matrix cannot be inverted.
                node.Local = node.World;
                if (parent) {
                    // World is Local times the parent's World, as in the other branch, so Local is
                    // World times the parent's inverse, in that order. With pure translations, a
                    // child at X = 5 under a parent at X = 3 gets a local X of 2.
                    if (const auto inverse = InverseAffine(parent->World))
                        node.Local = MultiplyMatrices(node.World, *inverse);
                    else
                        Report().Add(
                            wkMatrixNotAffine,
                            "the parent of " + node.Name +
                                " has a singular matrix; its matrix is used as its local one",
                            node.TrackItem);
                }
            } else {
                node.Local = ItemMatrix(node.TrackItem, node.TrackItem->StaticLocalMatrix(),
                                        "STATICLOCALMATRIX");
                node.World = parent ? MultiplyMatrices(node.Local, parent->World) : node.Local;
            }
        }
        // First node in the bone tree's order per number: the same rule as the parent lookup.
        for (int v : FScene.PreOrder())
            if (FScene.Nodes[v].Number)
                if (!FNodeByNumber.try_emplace(*FScene.Nodes[v].Number, v).second)
                    FLaterOfNumber.try_emplace(*FScene.Nodes[v].Number, v);
    }

    // Transform objects and track items are paired by index, so the longer of the two lists has a
    // tail without partners, and that tail is what gets reported.
    void ReportUnpaired(const TTmdMain& main)
    {
        if (!main.ObjectBlock() || !main.ObjectBlock()->ObjectTrack() || !main.XFormBlock())
            return;
        // With 10 transform objects and 8 track items, one warning speaks of 2 objects and points
        // at object 8, the first without a partner.
        const TTmdObjectTrack& track = *main.ObjectBlock()->ObjectTrack();
        const TTmdXFormBlock& block = *main.XFormBlock();
        if (block.Count() > track.Count())
            Report().Add(wkNodeUnpaired,
                         Count(std::size_t(block.Count() - track.Count()), "transform object has",
                               "transform objects have") +
                             " no track item and are left out of the hierarchy",
                         block.Objects(track.Count()));
        // Runs only when the track is the longer list: with 8 transform objects and 10 items it
        // looks at items 8 and 9. Items that are neither bones nor dummies are passed over without
        // a warning.
        for (std::int32_t i = block.Count(); i < track.Count(); ++i) {
            const TTmdObjectTrackItem* item = track.Items(i);
            if (item->Id() == ID_BONE || item->Id() == ID_DUMMY)
                Report().Add(wkNodeUnpaired,
                             "the " + std::string(item->Id() == ID_BONE ? "bone " : "dummy ") +
                                 NameOf(item) +
                                 " has no transform object and is left out of the hierarchy",
                             item);
        }
    }

    // Hands back a matrix of finite values in all cases: a missing chunk or one with a NaN or
    // infinity gives a warning and the identity, so callers need no check of their own. The matrix
    // may still be singular.
    TMatrix4 ItemMatrix(const TTmdObjectTrackItem* item, const TTmdMatrix* chunk, const char* what)
    {
        if (chunk) {
            const TMatrix4 m = SceneMatrixFromStored(chunk->Matrix());
            if (std::all_of(m.begin(), m.end(), [](const auto& row) {
                    return std::all_of(row.begin(), row.end(),
                                       [](float v) { return std::isfinite(v); });
                }))
                return m;
            Report().Add(
                wkMatrixNotAffine,
                NameOf(item) + " has a " + what + " with values that are not finite; identity used",
                chunk);
            return IdentityMatrix4;
        }
        Report().Add(wkMatrixMissing, NameOf(item) + " has no " + what + "; identity used", item);
        return IdentityMatrix4;
    }

    static std::string NameOf(const TTmdObjectTrackItem* item)
    {
        // Tolerates a null item and an item without a name; both give an empty string.
        return item && item->Name() ? CP932DisplayText(item->Name()->Text()) : std::string();
    }

    void BuildMaterials(const TTmdMain& main)
    {
        if (!main.ObjectBlock() || !main.ObjectBlock()->MaterialTrack())
            return;
        // The row indexes the four rows of material values, so an option outside 0 to 3 is pulled
        // to the nearest: 7 reads row 3.
        const int row = std::clamp(FOptions.DiffuseRow, 0, 3);
        for (const TTmdMaterial* chunk : main.ObjectBlock()->MaterialTrack()->Materials()) {
            TSceneMaterial m;
            m.Name = CP932DisplayText(chunk->Name());
            m.Values = chunk->Values();
            for (int c = 0; c < 3; ++c) {
                const float v = chunk->Values(row, c);
                // The finite test has to come first because std::clamp lets NaN through. A stored
                // 1.7 becomes 1, -0.2 becomes 0, and NaN or infinity becomes 1. Values above keeps
                // the numbers as stored.
                m.BaseColor[c] = std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 1.0f;
            }
            m.Chunk = chunk;
            if (chunk->HasTexture() == 1 && !chunk->TextureName().empty()) {
                m.TextureName = CP932DisplayText(chunk->TextureName());
                // The lookup is given the name as the chunk stores it; the decoded text in
                // m.TextureName serves for display and messages. It stays set when the lookup
                // fails, while the path and file identity are filled in on success alone.
                const TTextureLookup found = FindTexture(
                    FScene.ModelPath, chunk->TextureName(),
                    FOptions.TextureFolders ? *FOptions.TextureFolders : SharedTextureFolders());
                if (found.Found()) {
                    m.TexturePath = found.Path;
                    m.TextureFile = found.Id;
                } else {
                    Report().Add(found.Problem == tpMissing   ? wkTextureMissing
                                 : found.Problem == tpOutside ? wkTextureOutside
                                                              : wkTextureUnreadable,
                                 "texture " + m.TextureName + " of material " + m.Name + " " +
                                     TextureProblemText(found.Problem) +
                                     "; the material has no texture",
                                 chunk);
                }
            }
            // A material is added for each chunk, even when its texture failed, so that its index
            // equals its place in the track. BuildMesh turns material numbers into these indices.
            FScene.Materials.push_back(std::move(m));
        }
    }

    void BuildMeshes(const TTmdMain& main)
    {
        if (!main.ObjectBlock() || !main.ObjectBlock()->ObjectTrack())
            return;
        const TTmdObjectTrack& track = *main.ObjectBlock()->ObjectTrack();
        for (std::int32_t i = 0; i < track.Count(); ++i) {
            // The cast picks out the items that can hold mesh rows; the others, such as plain
            // bones, come back null and are skipped.
            const auto* object = dynamic_cast<const TTmdObjectContainer*>(track.Items(i));
            if (!object || (object->Id() == ID_PICKBOX && !FOptions.PickBoxes))
                continue;
            // Entries past the MESHROW children are none: a huge declared count costs nothing.
            const auto children =
                std::count_if(object->Children().begin(), object->Children().end(),
                              [](const auto& c) { return c->Id() == ID_MESHROW; });
            // The smaller of the two counts decides. With 3 rows present and 5 declared, 3 are
            // built; with 3 present and 2 declared, 2 are built and 1 is reported.
            const std::int32_t rows =
                std::int32_t(std::min<std::int64_t>(children, object->MeshRowCount()));
            if (children > rows)
                Report().Add(wkMeshRowsDropped,
                             Count(std::size_t(children - rows), "mesh row", "mesh rows") + " of " +
                                 NameOf(object) + " past its declared " +
                                 std::to_string(std::max(0, rows)) + " not exported",
                             object);
            for (std::int32_t r = 0; r < rows; ++r) {
                // A row without a standard mesh is skipped without a warning. The later rows keep
                // their own numbers, which show up in the mesh names.
                const TTmdMeshRow* row = object->MeshRows(r);
                if (row && row->StandardMesh())
                    BuildMesh(*object, r, *row->StandardMesh());
            }
        }
    }

    // Works on a local mesh and adds it to the scene once it has vertices and faces; an early
    // return leaves nothing behind but the warnings. Faces, normals, texture coordinates and
    // weights are all checked in the stored numbering first and cut to the kept vertices
    // afterwards.
    void BuildMesh(const TTmdObjectContainer& object, std::int32_t row,
                   const TTmdStandardMesh& chunk)
    {
        TSceneMesh mesh;
        mesh.Name = NameOf(&object);
        // Row 0 keeps the plain name, so an object called Body gives "Body", then "Body #1".
        if (row > 0)
            mesh.Name += " #" + std::to_string(row);
        mesh.Row = row;
        mesh.Object = &object;
        mesh.Chunk = &chunk;
        // The transform object's index doubles as the node index. One past the node list belongs
        // to an object without a track item, and mesh.Node then keeps its default.
        if (const TTmdXFormObject* x = object.XFormObject();
            x && x->Index() < std::int32_t(FScene.Nodes.size()))
            mesh.Node = x->Index();

        const std::span<const TSceneVec3> vertices =
            chunk.VertexList() ? chunk.VertexList()->Coords() : std::span<const TSceneVec3>();
        if (vertices.empty()) {
            Report().Add(wkMeshSkipped, "mesh " + mesh.Name + " has no vertices; not exported",
                         &chunk);
            return;
        }
        const std::size_t count = vertices.size();
        // If nothing is dropped the mesh views the chunk's own coordinates; otherwise it holds a
        // shortened copy, and all other per-vertex data must be shortened the same way.
        const TKeptVertices kept(vertices);
        if (kept.All())
            mesh.FPositions = vertices;
        else
            mesh.FOwnPositions = kept.Take(vertices);

        std::size_t facesOfDropped = 0;
        if (const TTmdFaceList* faces = chunk.FaceList()) {
            // Corners are tested against the stored vertex count, since the file's faces use the
            // stored numbering.
            const auto inside = [count](const TSceneTriangle& f) {
                return std::all_of(f.Vertex.begin(), f.Vertex.end(), [count](std::int32_t v) {
                    return v >= 0 && std::size_t(v) < count;
                });
            };
            const std::span<const TSceneTriangle> all = faces->Faces();
            // Valid corners alone are not enough to share the chunk's list: once a vertex has been
            // dropped, the numbers behind it shift and the faces have to be rewritten.
            if (FirstFailing(all, inside) == all.size() && kept.All()) {
                mesh.FTriangles = all;
            } else {
                // This filter has to run before RenumberFaces, which uses the corners as indices
                // without checking them.
                std::copy_if(all.begin(), all.end(), std::back_inserter(mesh.FOwnTriangles),
                             inside);
                // The difference is taken before RenumberFaces removes more, so a face with a
                // corner out of range is counted here and not again among the faces of dropped
                // vertices.
                if (mesh.FOwnTriangles.size() != all.size())
                    Report().Add(wkFacesDropped,
                                 Count(all.size() - mesh.FOwnTriangles.size(), "face", "faces") +
                                     " of " + mesh.Name + " with a corner outside its " +
                                     std::to_string(count) + " vertices dropped",
                                 faces);
                if (!kept.All())
                    facesOfDropped = kept.RenumberFaces(mesh.FOwnTriangles);
            }
        }
        // The pieces join into one sentence, such as "mesh Body has 2 vertices that are not finite
        // numbers; they and the 3 faces using them dropped".
        if (!kept.All())
            Report().Add(wkVerticesDropped,
                         "mesh " + mesh.Name + " has " +
                             Count(kept.Dropped(), "vertex that is not a finite number; it",
                                   "vertices that are not finite numbers; they") +
                             " and the " + Count(facesOfDropped, "face", "faces") + " using " +
                             (kept.Dropped() == 1 ? "it" : "them") + " dropped",
                         chunk.VertexList());
        // Covers a chunk without a face list, an empty list and a list whose faces were all
        // dropped above.
        if (mesh.Triangles().empty()) {
            Report().Add(wkMeshSkipped, "mesh " + mesh.Name + " has no faces; not exported",
                         &chunk);
            return;
        }

        mesh.FNormals =
            PerVertex(chunk.NormalList(), count, mesh.Name, "normals", wkNormalsSkipped);
        mesh.FTexCoords = PerVertex(chunk.TextureVertexList(), count, mesh.Name,
                                    "texture coordinates", wkTexCoordsSkipped);
        // The view is emptied as the shortened copy takes its place, so the accessors can never
        // fall back to a list that still has the stored numbering.
        if (!kept.All()) {
            if (!mesh.FNormals.empty())
                mesh.FOwnNormals = kept.Take(std::exchange(mesh.FNormals, {}));
            if (!mesh.FTexCoords.empty())
                mesh.FOwnTexCoords = kept.Take(std::exchange(mesh.FTexCoords, {}));
        }
        // Runs after the cut, so a zero normal on a dropped vertex does not cost the mesh its
        // normals. The texture coordinates below are tested on the cut list for the same reason.
        CheckNormals(mesh);
        const std::span<const TSceneVec3> uvs = mesh.TexCoords();
        // X and Y alone are tested; Z may hold anything. One bad pair discards the whole list.
        // Without texture coordinates, FirstFailing returns 0, which equals the size, so no
        // warning is raised.
        if (FirstFailing(uvs, [](const TSceneVec3& t) {
                return std::isfinite(t.X) && std::isfinite(t.Y);
            }) != uvs.size()) {
            Report().Add(
                wkTexCoordsSkipped,
                "texture coordinates of " + mesh.Name + " that are not finite numbers; skipped",
                chunk.TextureVertexList());
            mesh.FTexCoords = {};
            mesh.FOwnTexCoords.clear();
        }

        // Placing comes after the checks, so the normals turned there are known to be finite and
        // not zero.
        if (FOptions.MeshSpace == msObject)
            PlaceInModelSpace(mesh, object);

        if (const TTmdNumber* number = chunk.MaterialNumber()) {
            // The subtraction is in 64 bits so that an extreme stored number cannot overflow. With
            // a base of 1, number 1 is material 0, and number 0 gives -1, which is reported and
            // leaves the mesh without a material.
            const std::int64_t index = std::int64_t(number->Value()) - FOptions.MaterialBase;
            if (index >= 0 && index < std::int64_t(FScene.Materials.size()))
                mesh.Material = int(index);
            else
                Report().Add(wkMaterialMissing,
                             "material number " + std::to_string(number->Value()) + " of " +
                                 mesh.Name + " names no material; none used",
                             number);
        }

        FScene.Meshes.push_back(std::move(mesh));
        const int meshIndex = int(FScene.Meshes.size()) - 1;
        // The skin is bound to the mesh where it now lies in the list, because BindSkin writes the
        // skin index or the refusal into it. kept.Stored is empty when no vertex was dropped.
        BindSkin(FScene.Meshes.back(), meshIndex, chunk, kept.Stored);
    }

    static void SkipNormals(TSceneMesh& mesh)
    {
        // Both have to go, as Normals falls back from one to the other.
        mesh.FNormals = {};
        mesh.FOwnNormals.clear();
    }

    std::span<const TSceneVec3> PerVertex(const TTmdCoordList* list, std::size_t count,
                                          const std::string& name, const char* what,
                                          TSceneWarningKind kind)
    {
        // A missing list is normal and raises no warning, whereas one of the wrong length is
        // reported and treated as missing. The count is that of the stored vertices, before the
        // cut.
        if (!list)
            return {};
        if (list->Coords().size() != count) {
            Report().Add(kind,
                         std::to_string(list->Coords().size()) + " " + what + " for the " +
                             std::to_string(count) + " vertices of " + name + "; skipped",
                         list);
            return {};
        }
        return list->Coords();
    }

    void CheckNormals(TSceneMesh& mesh)
    {
        // Per range: the normals off unit length, or SIZE_MAX after one with no direction.
        const std::span<const TSceneVec3> normals = mesh.Normals();
        const std::vector<std::size_t> offs =
            MapRanges(normals.size(), [normals](std::size_t begin, std::size_t end) {
                return NormalsOff(normals, begin, end);
            });
        std::size_t off = 0;
        for (std::size_t o : offs) {
            // One normal without direction discards them all. The return also keeps SIZE_MAX out
            // of the sum, which would wrap around.
            if (o == SIZE_MAX) {
                Report().Add(wkNormalsSkipped,
                             "a normal of " + mesh.Name + " has no direction; normals skipped",
                             mesh.Chunk->NormalList());
                SkipNormals(mesh);
                return;
            }
            off += o;
        }
        // The normals are merely counted here and stay as they are in the mesh.
        if (off)
            Report().Add(wkNormalsRescaled,
                         Count(off, "normal", "normals") + " of " + mesh.Name +
                             " not of unit length; normalised on export",
                         mesh.Chunk->NormalList());
    }

    // Moves the mesh from object space into model space with the object's world matrix: positions
    // first, then the winding, then the normals. The early returns for the normals therefore leave
    // positions and faces already placed.
    void PlaceInModelSpace(TSceneMesh& mesh, const TTmdObjectContainer& object)
    {
        const TMatrix4 world = ItemMatrix(&object, object.WorldMatrix(), "WORLDMATRIX");
        // Collected in a separate list because Positions may be viewing FOwnPositions, which is
        // replaced only after the loop.
        std::vector<TSceneVec3> placed;
        placed.reserve(mesh.Positions().size());
        for (const TSceneVec3& p : mesh.Positions())
            placed.push_back(TransformPoint(world, p));
        mesh.FOwnPositions = std::move(placed);
        // A mirroring matrix turns every face inside out unless the winding turns with it.
        const double det =
            double(world[0][0]) *
                (double(world[1][1]) * world[2][2] - double(world[1][2]) * world[2][1]) -
            double(world[0][1]) *
                (double(world[1][0]) * world[2][2] - double(world[1][2]) * world[2][0]) +
            double(world[0][2]) *
                (double(world[1][0]) * world[2][1] - double(world[1][1]) * world[2][0]);
        // Scaling by (-1, 1, 1) has determinant -1, so face (0, 1, 2) becomes (0, 2, 1). The copy
        // is needed because the faces may still be a view of the chunk's.
        if (det < 0) {
            std::vector<TSceneTriangle> turned(mesh.Triangles().begin(), mesh.Triangles().end());
            for (TSceneTriangle& t : turned)
                std::swap(t.Vertex[1], t.Vertex[2]);
            mesh.FOwnTriangles = std::move(turned);
        }
        if (mesh.Normals().empty())
            return;
        // Normals go with the inverse transpose of the linear part.
        const auto inverse = InverseAffine(world);
        if (!inverse) {
            Report().Add(wkMatrixNotAffine,
                         NameOf(&object) + " has a singular WORLDMATRIX; normals skipped", &object);
            SkipNormals(mesh);
            return;
        }
        const TMatrix4& n = *inverse;
        std::vector<TSceneVec3> turned;
        turned.reserve(mesh.Normals().size());
        for (const TSceneVec3& v : mesh.Normals()) {
            // Each component is the normal dotted with a row of the inverse, which amounts to
            // multiplying by its transpose; the translation is left out. With X scaled by 2, (0.6,
            // 0.8, 0) becomes (0.3, 0.8, 0), and about (0.351, 0.936, 0) once normalised.
            TSceneVec3 t{float(v.X * n[0][0] + v.Y * n[0][1] + v.Z * n[0][2]),
                         float(v.X * n[1][0] + v.Y * n[1][1] + v.Z * n[1][2]),
                         float(v.X * n[2][0] + v.Y * n[2][1] + v.Z * n[2][2])};
            const double length =
                std::sqrt(double(t.X) * t.X + double(t.Y) * t.Y + double(t.Z) * t.Z);
            // A result that came out as zero or not finite is kept as it is, to avoid dividing by
            // it; the list must still have one normal per vertex.
            if (length > 0 && std::isfinite(length))
                t = {float(t.X / length), float(t.Y / length), float(t.Z / length)};
            turned.push_back(t);
        }
        mesh.FOwnNormals = std::move(turned);
    }

    // ---- Skins ----

    struct TInfluence {
        // An index into the skin's joints, not a node index.
        int Slot;
        double Weight;
    };

    // stored: the stored number of each of the mesh's vertices, or empty when they are the same.
    void BindSkin(TSceneMesh& mesh, int meshIndex, const TTmdStandardMesh& chunk,
                  std::span<const std::uint32_t> stored)
    {
        const TTmdSoftSkinTrack* soft = chunk.SoftSkinTrack();
        const TTmdRigidSkinTrack* rigid = chunk.RigidSkinTrack();
        // After the switch at most one of the two tracks is left. In automatic mode the soft track
        // wins when the chunk has both.
        switch (FOptions.SkinSource) {
        case ssAuto:
            if (soft)
                rigid = nullptr;
            break;
        case ssSoft: rigid = nullptr; break;
        case ssRigid: soft = nullptr; break;
        case ssNone: return;
        }
        if (!soft && !rigid)
            return;
        const TTmdChunk* track = soft ? static_cast<const TTmdChunk*>(soft) : rigid;
        TSceneSkin skin;
        skin.Mesh = meshIndex;
        skin.Chunk = track;
        // The map is a member shared by all skins, so what the previous one left has to be
        // cleared.
        FAmbiguous.clear();
        // An empty reason means success, here and in all the binding helpers. The inverse matrices
        // are worked out only for a skin whose weights were accepted.
        std::string reason =
            soft ? BindSoft(*soft, mesh, stored, skin) : BindRigid(*rigid, mesh, stored, skin);
        if (reason.empty())
            reason = InverseBinds(skin);
        if (!reason.empty()) {
            // A refused skin is dropped along with whatever was already put into it, but the mesh
            // stays in the scene without one and remembers why.
            mesh.SkinRefusal = reason;
            Report().Add(wkSkinRefused, "skin of " + mesh.Name + " not exported: " + reason, track);
            return;
        }
        // Reported only once the skin is accepted, in ascending order of bone number, since the
        // map is sorted.
        for (const auto& [number, later] : FAmbiguous)
            Report().Add(wkBoneAmbiguous,
                         "the skin of " + mesh.Name + " lists bone number " +
                             std::to_string(number) +
                             ", which several transform objects have; the first is bound",
                         FScene.Nodes[std::size_t(later)].XFormObject);
        if (skin.UnsummedGroups)
            Report().Add(wkWeightsRenormalised,
                         Count(std::size_t(skin.UnsummedGroups), "weight group", "weight groups") +
                             " of " + mesh.Name + (skin.UnsummedGroups == 1 ? " does" : " do") +
                             " not add up to 1 within 0.001; renormalised",
                         track);
        if (skin.TruncatedVertices)
            Report().Add(
                wkWeightsTruncated,
                Count(std::size_t(skin.TruncatedVertices), "vertex", "vertices") + " of " +
                    mesh.Name +
                    " with more than four influences; the four largest kept and renormalised",
                track);
        mesh.Skin = int(FScene.Skins.size());
        FScene.Skins.push_back(std::move(skin));
    }

    // Maps the bone index list to unique joints; slots[i] is list entry i's joint.
    std::string ResolveBones(std::span<const std::int32_t> bones, TSceneSkin& skin,
                             std::vector<int>& slots)
    {
        // Two list entries may name the same node and must then share a joint. The node list {7,
        // 4, 7} gives joints {7, 4} and slots {0, 1, 0}.
        std::unordered_map<int, int> slotOfNode;
        slots.reserve(bones.size());
        for (std::size_t i = 0; i < bones.size(); ++i) {
            const std::int32_t b = bones[i];
            int node = -1;
            if (FOptions.BoneReference == brNumber) {
                if (const auto it = FNodeByNumber.find(b); it != FNodeByNumber.end())
                    node = it->second;
                // A number shared by several nodes is noted for a warning, but the binding stays
                // with the first one found above.
                if (const auto it = FLaterOfNumber.find(b); it != FLaterOfNumber.end())
                    FAmbiguous.try_emplace(b, it->second);
            } else if (b >= 0 && std::size_t(b) < FScene.Nodes.size()) {
                node = b;
            }
            // One unknown bone refuses the whole skin, even when no vertex uses that entry.
            if (node < 0)
                return "listed bone " + std::to_string(b) + " names no transform object";
            const auto [it, added] = slotOfNode.try_emplace(node, int(skin.Joints.size()));
            if (added)
                skin.Joints.push_back(node);
            slots.push_back(it->second);
        }
        // StoreInfluences keeps slots in 16 bits, so 65536 joints, numbered 0 to 65535, are the
        // most that fit.
        if (skin.Joints.size() > 65536)
            return "more than 65536 joints";
        return {};
    }

    std::string BindSoft(const TTmdSoftSkinTrack& track, const TSceneMesh& mesh,
                         std::span<const std::uint32_t> stored, TSceneSkin& skin)
    {
        return BindPairs(track.BoneIndices(), std::size_t(track.WeightGroupCount()),
                         "weight groups", mesh, stored, skin,
                         [&](std::size_t v) { return track.WeightGroups(std::int32_t(v)); });
    }

    std::string BindRigid(const TTmdRigidSkinTrack& track, const TSceneMesh& mesh,
                          std::span<const std::uint32_t> stored, TSceneSkin& skin)
    {
        const auto assignments = track.BoneAssignments();
        // Declared outside the lambda because the span it returns points here. Each call
        // overwrites it, so BindPairs has to finish with one vertex before asking for the next, as
        // it does.
        TTmdBoneWeight one{};
        return BindPairs(track.BoneIndices(), assignments.size(), "bone assignments", mesh, stored,
                         skin, [&](std::size_t v) {
                             one = {assignments[v], 1.0f};
                             return std::span<const TTmdBoneWeight>(&one, 1);
                         });
    }

    // One entry per stored vertex (pairsOf gives vertex v's pairs), every pair of a kept
    // vertex inside the bone list, every listed bone a node, weights finite, not negative and
    // some positive.
    template <class TPairsOf>
    std::string BindPairs(std::span<const std::int32_t> bones, std::size_t entries,
                          const char* entryKind, const TSceneMesh& mesh,
                          std::span<const std::uint32_t> stored, TSceneSkin& skin, TPairsOf pairsOf)
    {
        // The track's entries follow the stored numbering, so they are compared with the chunk's
        // vertex count and not with the possibly shorter Positions.
        const std::size_t vertices = mesh.Chunk->VertexList()->Coords().size();
        if (entries != vertices)
            return std::to_string(entries) + " " + entryKind + " for " + std::to_string(vertices) +
                   " vertices";
        std::vector<int> slots;
        if (std::string reason = ResolveBones(bones, skin, slots); !reason.empty())
            return reason;
        std::vector<TInfluence> influences;
        for (std::size_t k = 0; k < mesh.Positions().size(); ++k) {
            // k counts the mesh's vertices and v is the matching stored one. With stored {0, 2,
            // 3}, vertex 1 of the mesh reads entry 2. Results are appended in the order of k,
            // which keeps them in step with Positions.
            const std::size_t v = stored.empty() ? k : stored[k];
            influences.clear();
            double sum = 0;
            bool any = false;
            for (const TTmdBoneWeight& pair : pairsOf(v)) {
                sum += pair.Weight;
                any = true;
                // Has to precede the lookup in slots below. An unassigned vertex with index -1 in
                // a rigid track ends here as well and refuses the skin.
                if (pair.BoneIndex < 0 || std::size_t(pair.BoneIndex) >= slots.size())
                    return "vertex " + std::to_string(v) + " names bone " +
                           std::to_string(pair.BoneIndex) + " outside the " +
                           std::to_string(slots.size()) + " listed bones";
                if (!std::isfinite(pair.Weight) || pair.Weight < 0)
                    return "vertex " + std::to_string(v) + " has a negative or non-finite weight";
                AddInfluence(influences, slots[std::size_t(pair.BoneIndex)], pair.Weight);
            }
            // A vertex without any pairs is refused here too, not just one whose weights are all
            // zero.
            if (!StoreInfluences(influences, skin))
                return "vertex " + std::to_string(v) + " has no positive weight";
            // The sum covers all the vertex's pairs, before the cut to the largest ones. A sum of
            // 0.98 is off by 0.02 and counted; 1.0005 is not.
            skin.UnsummedGroups += any && !(std::fabs(sum - 1.0) <= 1e-3);
        }
        return {};
    }

    static void AddInfluence(std::vector<TInfluence>& influences, int slot, float weight)
    {
        // Pairs that lead to the same joint are merged, so 0.3 and 0.2 on one slot become a single
        // 0.5. Otherwise one joint could use up several of the few places a vertex has.
        for (TInfluence& i : influences)
            if (i.Slot == slot) {
                i.Weight += weight;
                return;
            }
        influences.push_back({slot, weight});
    }

    // Keeps the four largest, renormalised; false when no weight is positive.
    static bool StoreInfluences(std::vector<TInfluence>& influences, TSceneSkin& skin)
    {
        std::erase_if(influences, [](const TInfluence& i) { return !(i.Weight > 0); });
        if (influences.empty())
            return false;
        // The stable sort keeps equal weights in file order, which settles who stays in the cut.
        // Of 0.4, 0.2, 0.2, 0.1 and 0.1 the last is dropped, the others add up to 0.9, and the
        // first becomes about 0.444.
        std::stable_sort(
            influences.begin(), influences.end(),
            [](const TInfluence& a, const TInfluence& b) { return a.Weight > b.Weight; });
        if (influences.size() > std::size_t(TSceneSkin::MaxInfluences)) {
            ++skin.TruncatedVertices;
            influences.resize(TSceneSkin::MaxInfluences);
        }
        double sum = 0;
        for (const TInfluence& i : influences)
            sum += i.Weight;
        // Places beyond the vertex's influences stay at joint 0 with weight 0.
        std::array<std::uint16_t, TSceneSkin::MaxInfluences> joints{};
        std::array<float, TSceneSkin::MaxInfluences> weights{};
        double rest = 1.0;
        // Walks from the smallest influence down to index 1 and leaves index 0 for after the loop.
        // A single influence skips the loop and gets exactly 1.
        for (std::size_t k = influences.size(); k-- > 1;) {
            joints[k] = std::uint16_t(influences[k].Slot);
            weights[k] = float(influences[k].Weight / sum);
            // Subtracts the weight as rounded to float, not the exact quotient, so the remainder
            // makes up for the rounding. Weights 3 and 1 give 0.25 here and leave 0.75 for the
            // first.
            rest -= weights[k];
        }
        // The largest takes what the others leave, so the stored floats add up to 1.
        joints[0] = std::uint16_t(influences[0].Slot);
        weights[0] = float(rest);
        skin.VertexJoints.push_back(joints);
        skin.VertexWeights.push_back(weights);
        return true;
    }

    std::string InverseBinds(TSceneSkin& skin)
    {
        skin.InverseBindMatrices.reserve(skin.Joints.size());
        for (int joint : skin.Joints) {
            // Inverts the joints' world matrices in joint order, so entry i belongs to Joints[i].
            // A single singular joint refuses the skin.
            const auto inverse = InverseAffine(FScene.Nodes[joint].World);
            if (!inverse)
                return "joint " + FScene.Nodes[joint].Name + " has a singular matrix";
            skin.InverseBindMatrices.push_back(*inverse);
        }
        return {};
    }

    const TTmd& FTmd;
    TSceneOptions FOptions;
    TScene FScene;
    // Filled at the end of BuildNodes with the first node for each number and read by ResolveBones
    // when bones are referred to by number.
    std::unordered_map<std::int32_t, int> FNodeByNumber;
    std::unordered_map<std::int32_t, int> FLaterOfNumber;  // a second node with the number
    std::map<std::int32_t, int> FAmbiguous;  // of the skin being bound: number -> that node
};

TScene BuildScene(const TTmd& tmd, const std::string& modelPath, const TSceneOptions& options)
{
    return TSceneBuilder(tmd, modelPath, options).Build();
}
