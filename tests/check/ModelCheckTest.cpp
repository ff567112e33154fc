// One small file per finding code, each checked for exactly the findings it should give.
#include "TempFolder.h"
#include "CheckTestSupport.h"
#include "SceneFixtures.h"
#include "TmdWriter.h"
#include "zeltmdlib.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <cmath>
#include <functional>
#include <limits>

namespace {

using checktest::Pinned;
using checktest::TExpected;
using checktest::TTempFolder;
using namespace tmdwrite;
using namespace std::string_literals;

// Offsets of the mesh fixture: header 25 bytes, MAIN at 25, GEOMETRY at 33 (its two words at
// 41), MESHROW at 49, STANDARDMESH at 57 (payload at 65), VERTEXLIST at 65 (payload at 73).
constexpr std::int64_t GeometryPayload = 41;
constexpr std::int64_t VertexPayload = 73;
// The first chunk after a vertex list of v vertices: its header and its payload.
constexpr std::int64_t AfterVertices(int v)
{
    // A coordinate list stores a 4-byte count and 12 bytes a vertex: for v = 3 the next chunk
    // starts at 73 + 4 + 36 = 113.
    return VertexPayload + 4 + 12 * v;
}
constexpr std::int64_t AfterVerticesPayload(int v)
{
    // Steps over the 8-byte chunk header, which gives 121 for v = 3, the base of many offsets
    // below.
    return AfterVertices(v) + 8;
}

// No label has an index, since MeshFile writes each of these chunks once among its siblings.
const std::string MeshPath = "MAIN/GEOMETRY/MESHROW/STANDARDMESH";

// Three distinct corners with a real area, so a face over 0, 1, 2 is not degenerate.
std::vector<TStoredCoord> Triangle()
{
    return {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
}

// MAIN / GEOMETRY / MESHROW / STANDARDMESH holding a vertex list, then what body writes;
// with a bone, MAIN goes on with one bone item and its transform object of number 0.
std::string MeshFile(const std::vector<TStoredCoord>& vertices,
                     const std::function<void(TTmdWriter&)>& body, std::int32_t declaredRows = 1,
                     bool withBone = false)
{
    // The file holds one MESHROW whatever declaredRows says, so another value makes the count
    // wrong on purpose. The bone goes after the geometry, which keeps the offsets above valid with
    // and without it.
    return Bytes([&](TTmdWriter& w) {
        w.Header().Begin(ID_MAIN).Begin(ID_GEOMETRY).I32(declaredRows).U32(0);
        w.Begin(ID_MESHROW).Begin(ID_STANDARDMESH);
        w.CoordList(ID_VERTEXLIST, vertices);
        // STANDARDMESH is still open here, so what body writes becomes a sibling of the vertex
        // list. It must close the chunks it opens, or the three End calls below would close the
        // wrong ones.
        body(w);
        w.End().End().End();
        if (withBone) {
            w.Begin(ID_OBJECTBLOCK)
                .Begin(ID_OBJECTTRACK)
                .Begin(ID_BONE)
                .String(ID_OBJECTNAME, "Bone\0"s);
            // Both matrices are written because a bone lacking one gives matrix-missing, which the
            // skin cases do not expect.
            w.Matrix(ID_WORLDMATRIX, SampleMatrix(0, 0, 0, 0))
                .Matrix(ID_STATICLOCALMATRIX, SampleMatrix(0, 0, 0, 0));
            w.End().End().End();
            w.Begin(ID_XFORMBLOCK).Begin(ID_XFORMOBJECT).Number(ID_XFORMOBJECT_NUM, 0).End().End();
        }
        w.End();
    });
}

std::vector<TStoredCoord> Vertices(int count)
{
    // Points on the parabola y = x * x at z = 1: they all differ and no three lie on a line.
    std::vector<TStoredCoord> v;
    for (int i = 0; i < count; ++i)
        v.push_back({float(i), float(i * i), 1});
    return v;
}

// A mesh of v vertices with a soft skin track of these bones (transform object numbers; the
// model has a bone of number 0) and these groups.
std::string SkinFile(int v, const std::vector<std::vector<TTmdBoneWeight>>& groups,
                     std::optional<std::int32_t> total = std::nullopt,
                     std::vector<std::int32_t> bones = {0})
{
    // The row count of 1 is spelled out only to reach withBone. Without the bone, the number 0 in
    // the track's list would name no object and give skin-bone-unresolved.
    return MeshFile(
        Vertices(v), [&](TTmdWriter& w) { w.SoftSkinTrack(bones, groups, total); }, 1, true);
}

std::string RigidFile(int v, const std::vector<std::int32_t>& bones,
                      const std::vector<std::int32_t>& assignments)
{
    // An assignment is a position in bones, not an object number: with bones {0, 7} a 1 means
    // object 7. Nothing ties their count to v, so a case can pass too few.
    return MeshFile(
        Vertices(v), [&](TTmdWriter& w) { w.RigidSkinTrack(bones, assignments); }, 1, true);
}

// For a skin track of one bone after 3 vertices: the offset of group g's count word, given
// the pair counts of the groups before it.
std::int64_t GroupOffset(std::initializer_list<int> pairsBefore)
{
    // Twelve bytes come before the first group: a leading word, the one bone number at +4 and the
    // pair total at +8. Group 0 is therefore at 121 + 12 = 133.
    std::int64_t at = AfterVerticesPayload(3) + 12;
    // A group is a 4-byte count and 8 bytes a pair, the bone first and the weight 4 bytes on.
    // GroupOffset({1}) steps over one group of one pair: 133 + 12 = 145.
    for (int k : pairsBefore)
        at += 4 + 8 * k;
    return at;
}

// Adds just the 25-byte header, so the first chunk that build writes has its header at 25 and its
// payload at 33.
std::string File(const std::function<void(TTmdWriter&)>& build)
{
    return Bytes([&](TTmdWriter& w) {
        w.Header();
        build(w);
    });
}

// A skeleton of two bones, object 0 the parent of object 1, all matrices present.
TSynthModel Skeleton()
{
    // Positions and numbers differ by one: object 0 has number 1, and object 1 has number 2 with
    // parent number 1. The cases edit numbers but look chunks up by position.
    TSynthModel m;
    for (int i = 0; i < 2; ++i) {
        TSynthBone b;
        // The s suffix keeps the terminating NUL in the stored name; a plain literal would lose
        // it.
        b.Name = "B" + std::to_string(i) + "\0"s;
        b.Number = i + 1;
        if (i > 0)
            b.ParentNumber = i;
        b.World = SampleMatrix(10.0f * float(i), 1, 2, 3);
        b.Local = SampleMatrix(5.0f * float(i), 0, 1, 0);
        m.Bones.push_back(b);
    }
    return m;
}

// Applies one defect to a skeleton that clean_skeleton expects no findings for, so what a case
// finds comes from its edit.
TSynthModel Edited(const std::function<void(TSynthModel&)>& edit)
{
    TSynthModel m = Skeleton();
    edit(m);
    return m;
}

// i is a position in XFORMBLOCK, not the object's number. The model must have loaded with a MAIN
// that holds this block.
const TTmdXFormObject& Object(const TTmd& tmd, int i)
{
    return *tmd.Main()->XFormBlock()->Objects(i);
}
const TTmdObjectTrackItem& Item(const TTmd& tmd, int i)
{
    return *tmd.Main()->ObjectBlock()->ObjectTrack()->Items(i);
}
// Writes the index in every case, so it fits only files with two or more transform objects: a
// chunk alone of its name has no index in its path.
std::string ObjectPath(int i)
{
    return "MAIN/XFORMBLOCK/XFORMOBJECT[" + std::to_string(i) + "]";
}
// The same holds for bone items: a track with a single BONE has no [0] in its path.
std::string ItemPath(int i)
{
    return "MAIN/OBJECTBLOCK/OBJECTTRACK/BONE[" + std::to_string(i) + "]";
}

// A material Skin naming texture.
std::string TexturedFile(const std::string& texture)
{
    // The model has a material and neither mesh nor bones, so the texture is what is left to find
    // fault with.
    TSynthModel m;
    m.Materials.push_back({"Skin", {}, texture});
    return ModelBytes(m);
}

// A finding on the texture name of the material of TexturedFile.
std::vector<TExpected> OnTextureName(const TTmd& tmd, const char* code)
{
    // Offset() is where the payload starts. The name takes 5 bytes with its NUL, then come 48
    // bytes and the 4-byte has-texture word, 52 together, and the texture name follows.
    const TTmdMaterial& material = *tmd.Main()->ObjectBlock()->MaterialTrack()->Materials()[0];
    return {{code, "MAIN/OBJECTBLOCK/MATERIALTRACK/MATERIAL", material.Offset() + 5 + 52}};
}

// One file and the findings it must give, no more and no fewer. Expected is called after a failed
// load too, with whatever that left in the model, so the cases of failed loads ignore the argument
// and use fixed offsets.
struct TCheckCase {
    const char* Name;
    std::function<std::string()> Bytes;
    // The findings expected, from the loaded model where offsets of chunks are wanted.
    std::function<std::vector<TExpected>(const TTmd&)> Expected;
    // Files to put beside the model.
    std::vector<std::pair<std::string, std::string>> Beside = {};
};

void PrintTo(const TCheckCase& c, std::ostream* os)
{
    *os << c.Name;
}

// Gives the lambdas a return type to deduce, which a bare braced list cannot.
std::vector<TExpected> Fixed(std::vector<TExpected> e)
{
    return e;
}

// Offsets follow what a finding is about: unknown-chunk, chunk-past-file and chunk-past-parent
// point at a chunk's header, those on contents at the payload or the very word stored there. The
// order within an expected list is free, as the test sorts both sides.
const TCheckCase Cases[] = {
    // ---- Clean files give nothing ----
    {"clean_mesh",
     [] { return MeshFile(Triangle(), [](TTmdWriter& w) {
              w.FaceList({{0, 1, 2}});
          }); },
     [](const TTmd&) { return Fixed({}); }},
    {"clean_skin",
     [] {
         // One pair for each vertex, naming position 0 of the bone list at full weight.
         return SkinFile(3, {{{0, 1}}, {{0, 1}}, {{0, 1}}});
     },
     [](const TTmd&) { return Fixed({}); }},
    {"clean_skeleton", [] { return ModelBytes(Skeleton()); },
     [](const TTmd&) { return Fixed({}); }},

    // ---- Framing ----
    {"unknown_chunk",
     [] { return File([](TTmdWriter& w) { w.Begin(ID_MAIN).Chunk(0x1234).End(); }); },
     [](const TTmd&) {
         return Fixed({{"unknown-chunk", "MAIN/Unknown", 33}});
     }},
    {"size_below_header", [] { return File([](TTmdWriter& w) { w.ChunkHeader(ID_CAMERA, 4); }); },
     [](const TTmd&) {
         // A size counts the 8-byte header, so 4 is impossible. The file has no MAIN either, and
         // that is reported on the first chunk.
         return Fixed({{"chunk-size-below-header", "CAMERA", 25}, {"main-missing", "CAMERA", 25}});
     }},
    {"chunk_past_file", [] { return File([](TTmdWriter& w) { w.ChunkHeader(ID_CAMERA, 100); }); },
     [](const TTmd&) {
         // The chunk claims to end at 25 + 100 = 125 while the file ends at 33. That is a finding
         // but not a failed load.
         return Fixed({{"chunk-past-file", "CAMERA", 25}, {"main-missing", "CAMERA", 25}});
     }},
    // The root's identifier overwritten: it loads as a chunk stepped over, and no model.
    {"root_not_main",
     [] { return File([](TTmdWriter& w) { w.Begin(0x186).Chunk(ID_NOTEBLOCK).End(); }); },
     [](const TTmd&) {
         return Fixed({{"unknown-chunk", "Unknown", 25}, {"main-missing", "Unknown", 25}});
     }},
    {"header_only", [] { return File([](TTmdWriter&) {}); },
     [](const TTmd&) {
         // With no chunk to name, the path is empty and the offset is the end of the 25-byte
         // header.
         return Fixed({{"main-missing", "", 25}});
     }},
    {"main_after_another_chunk",
     [] { return File([](TTmdWriter& w) { w.Chunk(ID_NOTEBLOCK).Begin(ID_MAIN).End(); }); },
     [](const TTmd&) { return Fixed({}); }},
    {"chunk_past_parent",
     [] {
         return File([](TTmdWriter& w) {
             // NOTEBLOCK at 33 claims 16 bytes and ends at 49, but its child at 41 has 8 + 12
             // bytes and ends at 61.
             w.Begin(ID_MAIN)
                 .BeginSized(ID_NOTEBLOCK, 16)
                 .Chunk(ID_NOTETRACK, std::string(12, 'x'))
                 .End()
                 .End();
         });
     },
     [](const TTmd&) {
         return Fixed({{"chunk-past-parent", "MAIN/NOTEBLOCK/NOTETRACK", 41}});
     }},
    {"list_longer_than_its_count",
     [] {
         // One vertex, then 8 more payload bytes that the next header is read from.
         return File([](TTmdWriter& w) {
             // The count of 1 accounts for 4 + 12 of the 24 payload bytes. The other 8 form the
             // header of an empty NOTETRACK, so reading on from there meets a well-formed chunk
             // and adds no second finding.
             w.Begin(ID_MAIN)
                 .Begin(ID_VERTEXLIST)
                 .I32(1)
                 .F32(1)
                 .F32(2)
                 .F32(3)
                 .ChunkHeader(ID_NOTETRACK, 8)
                 .End()
                 .End();
         });
     },
     [](const TTmd&) {
         return Fixed({{"payload-length-mismatch", "MAIN/VERTEXLIST", 41}});
     }},
    {"number_longer_than_4_bytes",
     [] {
         return File([](TTmdWriter& w) {
             // The same arrangement behind a single number: 4 bytes are read, and the 8 left over
             // pass for an empty chunk.
             w.Begin(ID_MAIN)
                 .Begin(ID_STARTOBJECTID)
                 .I32(7)
                 .ChunkHeader(ID_NOTETRACK, 8)
                 .End()
                 .End();
         });
     },
     [](const TTmd&) {
         return Fixed({{"payload-length-mismatch", "MAIN/STARTOBJECTID", 41}});
     }},
    {"bytes_after_main",
     [] {
         // MAIN is sized to its bare header and ends at 33, where the 12 bytes of NOTETRACK begin.
         // The finding names MAIN, at the place where it ends.
         return File(
             [](TTmdWriter& w) { w.BeginSized(ID_MAIN, 8).End().Chunk(ID_NOTETRACK, "abcd"); });
     },
     [](const TTmd&) {
         return Fixed({{"trailing-bytes", "MAIN", 33}});
     }},

    // ---- Failed loads ----
    {"load_fails_on_a_cut_list",
     [] {
         // Five vertices need 60 bytes, and the file stops right after the count.
         return File(
             [](TTmdWriter& w) { w.Begin(ID_MAIN).Begin(ID_VERTEXLIST).I32(5).End().End(); });
     },
     [](const TTmd&) {
         return Fixed({{"load-failed", "MAIN/VERTEXLIST", 41}});
     }},
    {"load_fails_in_a_repeated_sibling",
     [] {
         // Only the siblings read before a chunk count for its index.
         return File([](TTmdWriter& w) {
             w.Begin(ID_MAIN)
                 .Begin(ID_NOTEBLOCK)
                 .End()
                 .Begin(ID_NOTEBLOCK)
                 .Begin(ID_VERTEXLIST)
                 .I32(5)
                 .End()
                 .End()
                 .End();
         });
     },
     [](const TTmd&) {
         // The second NOTEBLOCK starts at 41 and the list inside it at 49, so the list's payload
         // is at 57.
         return Fixed({{"load-failed", "MAIN/NOTEBLOCK[1]/VERTEXLIST", 57}});
     }},
    {"load_fails_on_the_magic", [] { return "KORVEDAX\0TMD\0"s + std::string(12, '\0'); },
     [](const TTmd&) {
         // The string has the full 25 bytes of a header, so the load fails on its letters and not
         // on its length.
         return Fixed({{"load-failed", "", 0}});
     }},
    {"load_fails_inside_the_header", [] { return "KORVEDAN\0TMD\0\1\2"s; },
     [](const TTmd&) {
         // The 13 bytes of the signature are complete, but only 2 of the 12 after them are there;
         // the place is where the incomplete part begins.
         return Fixed({{"load-failed", "", 13}});
     }},
    {"load_fails_on_a_cut_chunk_header", [] { return File([](TTmdWriter& w) { w.U32(ID_MAIN); }); },
     [](const TTmd&) {
         // Four of the 8 chunk header bytes exist. No chunk has been read yet, so there is no
         // path.
         return Fixed({{"load-failed", "", 25}});
     }},
    {"load_fails_on_a_foreign_transform_child",
     [] {
         return File([](TTmdWriter& w) {
             w.Begin(ID_MAIN)
                 .Begin(ID_XFORMBLOCK)
                 .Begin(ID_XFORMOBJECT)
                 .End()
                 .Begin(ID_NOTEBLOCK)
                 .End()
                 .End()
                 .End();
         });
     },
     [](const TTmd&) {
         // XFORMOBJECT takes bytes 41 to 48, and the foreign chunk is reported at its header.
         // Under MAIN a NOTEBLOCK loads without complaint; inside XFORMBLOCK it ends the load.
         return Fixed({{"load-failed", "MAIN/XFORMBLOCK/NOTEBLOCK", 49}});
     }},
    {"has_texture_2",
     [] {
         return File([](TTmdWriter& w) {
             w.Begin(ID_MAIN).Begin(ID_OBJECTBLOCK).Begin(ID_MATERIALTRACK).Begin(ID_MATERIAL);
             w.Raw("M\0"s).Zeros(48).I32(2).U8(0);
             w.End().End().End().End();
         });
     },
     [](const TTmd&) {
         const std::string path = "MAIN/OBJECTBLOCK/MATERIALTRACK/MATERIAL";
         // One defect gives two findings: the failed load at the material's payload, 57, and its
         // cause at the has-texture word, 57 + 2 + 48 = 107.
         return Fixed({{"load-failed", path, 57}, {"has-texture-invalid", path, 57 + 2 + 48}});
     }},

    // ---- Geometry ----
    {"face_corner_past_the_vertices",
     [] { return MeshFile(Triangle(), [](TTmdWriter& w) {
              w.FaceList({{0, 1, 5}});
          }); },
     [](const TTmd&) {
         // The count and each corner take 4 bytes, so the third corner of face 0 is at 121 + 4 + 8
         // = 133. Vertex 2 goes unused as well, but no unused-vertices is expected when no good
         // face remains.
         return Fixed({{"face-index-out-of-range", MeshPath + "/FACELIST",
                        AfterVerticesPayload(3) + 4 + 8}});
     }},
    {"face_corner_negative",
     [] { return MeshFile(Triangle(), [](TTmdWriter& w) {
              w.FaceList({{0, -1, 2}});
          }); },
     [](const TTmd&) {
         // The second corner as stored, whatever order the reader holds the corners in.
         return Fixed({{"face-index-out-of-range", MeshPath + "/FACELIST",
                        AfterVerticesPayload(3) + 4 + 4}});
     }},
    {"paths_index_repeated_siblings_at_every_level",
     [] {
         // Three GEOMETRY items, the third with two rows; the first row's face is bad.
         return File([](TTmdWriter& w) {
             w.Begin(ID_MAIN).Begin(ID_OBJECTBLOCK).Begin(ID_OBJECTTRACK);
             // Two empty items put the tested GEOMETRY at index 2. They declare 0 rows and hold
             // none, so they add no mismatch.
             for (int g = 0; g < 2; ++g)
                 w.Begin(ID_GEOMETRY).I32(0).U32(0).End();
             w.Begin(ID_GEOMETRY).I32(2).U32(0);
             for (int row = 0; row < 2; ++row) {
                 w.Begin(ID_MESHROW).Begin(ID_STANDARDMESH).CoordList(ID_VERTEXLIST, Triangle());
                 // Corner 7 in row 0 is past the three vertices. Row 1 has a good face and is
                 // there so that MESHROW needs an index.
                 w.FaceList({{0, 1, row == 0 ? 7 : 2}}).End().End();
             }
             w.End().End().End().End();
         });
     },
     [](const TTmd& tmd) {
         const TTmdChunk& row =
             *tmd.Main()->ObjectBlock()->ObjectTrack()->Items(2)->Children().Items(0);
         // Child 1 of the mesh is the face list, behind the vertex list at 0. Its offset is taken
         // from the loaded model, which saves adding up all the chunks before it.
         const TTmdChunk& faces = *row.Children().Items(0)->Children().Items(1);
         return Fixed({{"face-index-out-of-range",
                        "MAIN/OBJECTBLOCK/OBJECTTRACK/GEOMETRY[2]/MESHROW[0]/STANDARDMESH/FACELIST",
                        faces.Offset() + 4 + 8}});
     }},
    {"faces_without_a_vertex_list",
     [] {
         return File([](TTmdWriter& w) {
             w.Begin(ID_MAIN).Begin(ID_STANDARDMESH).FaceList({{0, 1, 2}}).End().End();
         });
     },
     [](const TTmd&) {
         // With no vertices even corner 0 is out of range. All three corners are bad, yet one
         // finding is expected for the list, at the first of them: 41 + 8 + 4 = 53.
         return Fixed({{"face-index-out-of-range", "MAIN/STANDARDMESH/FACELIST", 41 + 8 + 4}});
     }},
    {"triangle_with_a_repeated_corner",
     [] { return MeshFile(Triangle(), [](TTmdWriter& w) {
              w.FaceList({{0, 1, 2}, {0, 1, 1}});
          }); },
     [](const TTmd&) {
         // Face 1 starts 4 + 12 bytes into the payload. Face 0 uses all three vertices, so no
         // unused-vertices joins in.
         return Fixed(
             {{"degenerate-triangle", MeshPath + "/FACELIST", AfterVerticesPayload(3) + 4 + 12}});
     }},
    {"triangle_on_a_line",
     [] {
         return MeshFile({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, [](TTmdWriter& w) {
             // No corner repeats here; the zero area alone makes the triangle degenerate.
             w.FaceList({{0, 1, 2}});
         });
     },
     [](const TTmd&) {
         return Fixed(
             {{"degenerate-triangle", MeshPath + "/FACELIST", AfterVerticesPayload(3) + 4}});
     }},
    {"fewer_normals",
     [] {
         return MeshFile(Triangle(), [](TTmdWriter& w) {
             w.CoordList(ID_NORMALLIST, {{0, 0, 1}, {0, 0, 1}});
         });
     },
     [](const TTmd&) {
         // A wrong count is placed at the start of the list's payload, where its count word is.
         return Fixed(
             {{"normal-count-mismatch", MeshPath + "/NORMALLIST", AfterVerticesPayload(3)}});
     }},
    {"more_texture_coordinates",
     [] {
         return MeshFile(Triangle(), [](TTmdWriter& w) {
             w.CoordList(ID_TEXTUREVERTEXLIST, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}});
         });
     },
     [](const TTmd&) {
         return Fixed({{"texcoord-count-mismatch", MeshPath + "/TEXTUREVERTEXLIST",
                        AfterVerticesPayload(3)}});
     }},
    {"vertex_not_a_number",
     [] {
         const float nan = std::numeric_limits<float>::quiet_NaN();
         const float inf = std::numeric_limits<float>::infinity();
         // Two vertices are bad, and one finding at the first bad number is expected: Y of vertex
         // 1, at 73 + 4 + 12 + 4 = 93.
         return MeshFile({{0, 0, 0}, {1, nan, 0}, {0, 1, -inf}}, [](TTmdWriter&) {});
     },
     [](const TTmd&) {
         return Fixed(
             {{"coordinate-not-finite", MeshPath + "/VERTEXLIST", VertexPayload + 4 + 12 + 4}});
     }},
    {"vertex_no_face_uses",
     [] {
         return MeshFile({{0, 0, 0}, {1, 0, 0}, {5, 5, 5}, {0, 1, 0}}, [](TTmdWriter& w) {
             w.FaceList({{0, 1, 3}, {0, 2, 7}});  // the face with 7 is dropped, and 2 with it
         });
     },
     [](const TTmd&) {
         // Vertex 2 is at 73 + 4 + 24 = 101. The bad corner is the third of face 1, at 133 + 4 +
         // 12 + 8 = 157.
         return Fixed({{"unused-vertices", MeshPath + "/VERTEXLIST", VertexPayload + 4 + 12 * 2},
                       {"face-index-out-of-range", MeshPath + "/FACELIST",
                        AfterVerticesPayload(4) + 4 + 12 + 8}});
     }},
    {"mesh_rows_declared_2_held_1",
     [] {
         return MeshFile(
             Triangle(), [](TTmdWriter&) {}, 2);
     },
     [](const TTmd&) {
         // The declared row count is the first word of GEOMETRY's payload.
         return Fixed({{"mesh-row-count-mismatch", "MAIN/GEOMETRY", GeometryPayload}});
     }},

    // ---- Materials ----
    {"material_number_without_materials",
     [] { return MeshFile(Triangle(), [](TTmdWriter& w) { w.Number(ID_MATERIALNUMBER, 0); }); },
     [](const TTmd&) {
         // The file has no material track, so even number 0 is out of range.
         return Fixed({{"material-number-out-of-range", MeshPath + "/MATERIALNUMBER",
                        AfterVerticesPayload(3)}});
     }},
    {"texture_missing", [] { return TexturedFile("Face.TGA"); },
     [](const TTmd& tmd) { return OnTextureName(tmd, "texture-missing"); }},
    {"texture_found_ignoring_letter_case",
     [] { return TexturedFile("D:\\art\\Face.TGA"); },
     [](const TTmd&) { return Fixed({}); },
     {{"face.tga", scenefix::TgaImage({2, 24})}}},
    {"texture_in_a_subfolder",
     [] { return TexturedFile("tex/face.tga"); },
     [](const TTmd&) { return Fixed({}); },
     {{"tex/face.tga", scenefix::TgaImage({10, 32})}}},
    {"texture_outside_the_folder",
     [] { return TexturedFile("tex\\..\\..\\face.tga"); },
     [](const TTmd& tmd) { return OnTextureName(tmd, "texture-outside-folder"); },
     {{"tex/face.tga", scenefix::TgaImage({2, 24})}}},
    {"texture_not_a_regular_file",
     [] { return TexturedFile("face.tga"); },
     [](const TTmd& tmd) { return OnTextureName(tmd, "texture-unreadable"); },
     {{"face.tga/inside", ""}}},
    {"texture_that_does_not_decode",
     [] { return TexturedFile("face.tga"); },
     [](const TTmd& tmd) { return OnTextureName(tmd, "texture-undecodable"); },
     {{"face.tga", "TGA"}}},

    // ---- Soft skins ----
    {"skin_total_below_the_pairs",
     [] {
         // The groups hold 1 + 2 = 3 pairs against a stored total of 2. The weights of each group
         // still add up to 1, which keeps skin-weight-sum out.
         return SkinFile(2, {{{0, 1}}, {{0, 0.5f}, {0, 0.5f}}}, 2);
     },
     [](const TTmd&) {
         return Fixed(
             {{"skin-total-mismatch", MeshPath + "/SOFTSKINTRACK", AfterVerticesPayload(2) + 8}});
     }},
    {"skin_empty_group",
     [] {
         return SkinFile(4, {{{0, 1}}, {}, {{0, 1}}, {{0, 1}}});
     },
     [](const TTmd&) {
         // GroupOffset assumes 3 vertices and cannot serve here. The payload starts at 133; 12
         // bytes lead to group 0, and its own 12 to the empty group 1, at 157.
         return Fixed({{"skin-empty-group", MeshPath + "/SOFTSKINTRACK",
                        AfterVerticesPayload(4) + 12 + 12}});
     }},
    {"skin_fewer_groups_than_vertices",
     [] {
         return SkinFile(3, {{{0, 1}}, {{0, 1}}});
     },
     [](const TTmd&) {
         return Fixed(
             {{"skin-group-count-mismatch", MeshPath + "/SOFTSKINTRACK", AfterVerticesPayload(3)}});
     }},
    {"skin_bone_past_the_list",
     [] {
         // Pairs hold positions in the track's bone list, and a list of one has only position 0.
         return SkinFile(3, {{{0, 1}}, {{1, 1}}, {{0, 1}}});
     },
     [](const TTmd&) {
         return Fixed(
             {{"skin-bone-out-of-range", MeshPath + "/SOFTSKINTRACK", GroupOffset({1}) + 4}});
     }},
    {"skin_negative_weight",
     [] {
         // -0.5 and 1.5 add up to 1, so the sign is the only thing wrong.
         return SkinFile(3, {{{0, 1}}, {{0, -0.5f}, {0, 1.5f}}, {{0, 1}}});
     },
     [](const TTmd&) {
         return Fixed(
             {{"skin-weight-negative", MeshPath + "/SOFTSKINTRACK", GroupOffset({1}) + 4 + 4}});
     }},
    {"skin_weights_short_of_1",
     [] {
         return SkinFile(3, {{{0, 1}}, {{0, 0.5f}}, {{0, 1}}});
     },
     [](const TTmd&) {
         // The sum belongs to the whole group, so the place is the group's count word and not one
         // of its pairs.
         return Fixed({{"skin-weight-sum", MeshPath + "/SOFTSKINTRACK", GroupOffset({1})}});
     }},
    {"skin_five_influences",
     [] {
         // Five times 0.2 adds up to 1 within float rounding, so the number of influences is the
         // sole finding.
         return SkinFile(3, {{{0, 1}}, std::vector<TTmdBoneWeight>(5, {0, 0.2f}), {{0, 1}}});
     },
     [](const TTmd&) {
         return Fixed({{"skin-many-influences", MeshPath + "/SOFTSKINTRACK", GroupOffset({1})}});
     }},

    {"skin_bone_naming_no_object",
     [] {
         // The pairs point at position 0, which exists; it is the number 5 stored there that no
         // transform object has.
         return SkinFile(3, {{{0, 1}}, {{0, 1}}, {{0, 1}}}, std::nullopt, {5});
     },
     [](const TTmd&) {
         return Fixed(
             {{"skin-bone-unresolved", MeshPath + "/SOFTSKINTRACK", AfterVerticesPayload(3) + 4}});
     }},
    {"clean_rigid_skin",
     [] {
         return RigidFile(3, {0}, {0, 0, 0});
     },
     [](const TTmd&) { return Fixed({}); }},
    {"rigid_assignments_short_and_outside",
     [] {
         return RigidFile(3, {0, 7}, {0, 2});
     },
     [](const TTmd&) {
         const std::string track = MeshPath + "/RIGIDSKINTRACK";
         const std::int64_t at = AfterVerticesPayload(3);
         // With at = 121: bone 7 is the second list entry, at 129; two assignments for three
         // vertices are reported at 121; and the second assignment, 2, is past a list of two, at
         // 121 + 4 + 8 + 4 + 4 = 141.
         return Fixed({{"skin-bone-unresolved", track, at + 4 + 4},
                       {"skin-group-count-mismatch", track, at},
                       {"skin-bone-out-of-range", track, at + 4 + 8 + 4 + 4}});
     }},

    // ---- Transforms ----
    {"parent_number_matches_nothing",
     [] { return ModelBytes(Edited([](TSynthModel& m) { m.Bones[1].ParentNumber = 9; })); },
     [](const TTmd& tmd) {
         // One wrong number gives two findings: the number itself, and the object that now hangs
         // below nothing.
         return Fixed({{"parent-not-found", ObjectPath(1) + "/XFORMOBJECT_PARENTNUM",
                        Object(tmd, 1).ParentNumber()->Offset()},
                       {"unreached-object", ObjectPath(1), Object(tmd, 1).Offset()}});
     }},
    {"root_names_a_missing_parent",
     [] { return ModelBytes(Edited([](TSynthModel& m) { m.Bones[0].ParentNumber = -1; })); },
     [](const TTmd&) { return Fixed({}); }},
    {"duplicate_number",
     [] {
         return ModelBytes(Edited([](TSynthModel& m) {
             TSynthBone b = m.Bones[1];
             b.Name = "B2\0"s;
             // Takes object 0's number while the copy keeps parent number 1. Two objects now hold
             // that number, yet no cycle is expected, so it must lead to object 0 and not to the
             // new object itself.
             b.Number = 1;
             m.Bones.push_back(b);
         }));
     },
     [](const TTmd& tmd) {
         return Fixed({{"duplicate-number", ObjectPath(2) + "/XFORMOBJECT_NUM",
                        Object(tmd, 2).Number()->Offset()}});
     }},
    {"parent_name_matching_nothing",
     [] {
         return ModelBytes(Edited([](TSynthModel& m) {
             // The parent number is removed so that the name alone decides the parent.
             m.Bones[1].ParentNumber.reset();
             m.Bones[1].ParentName = "B9\0"s;
         }));
     },
     [](const TTmd& tmd) {
         return Fixed({{"parent-name-not-found", ObjectPath(1) + "/XFORMOBJECT_PARENTNAME",
                        Object(tmd, 1).ParentName()->Offset()},
                       {"unreached-object", ObjectPath(1), Object(tmd, 1).Offset()}});
     }},
    {"two_objects_named_alike",
     [] { return ModelBytes(Edited([](TSynthModel& m) { m.Bones[1].Name = m.Bones[0].Name; })); },
     [](const TTmd& tmd) {
         // The later of the two items carries the finding.
         return Fixed(
             {{"duplicate-name", ItemPath(1) + "/OBJECTNAME", Item(tmd, 1).Name()->Offset()}});
     }},
    {"cycle_through_object_0",
     [] { return ModelBytes(Edited([](TSynthModel& m) { m.Bones[0].ParentNumber = 2; })); },
     [](const TTmd& tmd) {
         // Objects 0 and 1 are now each other's parent. The cycle includes object 0, so neither
         // counts as unreached and the cycle is reported alone.
         return Fixed({{"parent-cycle", ObjectPath(0), Object(tmd, 0).Offset()}});
     }},
    {"cycle_away_from_object_0",
     [] {
         return ModelBytes(Edited([](TSynthModel& m) {
             TSynthBone b = m.Bones[1];
             b.Name = "B2\0"s;
             b.Number = 3;
             b.ParentNumber = 2;
             // Number 2 now has parent 3, and number 3 has parent 2, so nothing leads to them from
             // object 0.
             m.Bones[1].ParentNumber = 3;
             m.Bones.push_back(b);
         }));
     },
     [](const TTmd& tmd) {
         // The cycle is reported once, on its first object, while both of its members are
         // unreached.
         return Fixed({{"parent-cycle", ObjectPath(1), Object(tmd, 1).Offset()},
                       {"unreached-object", ObjectPath(1), Object(tmd, 1).Offset()},
                       {"unreached-object", ObjectPath(2), Object(tmd, 2).Offset()}});
     }},
    {"second_root",
     [] { return ModelBytes(Edited([](TSynthModel& m) { m.Bones[1].ParentNumber.reset(); })); },
     [](const TTmd& tmd) {
         // Having no parent is no excuse: an object that does not hang below object 0 counts as
         // unreached.
         return Fixed({{"unreached-object", ObjectPath(1), Object(tmd, 1).Offset()}});
     }},
    {"fewer_items_than_objects",
     [] { return ModelBytes(Edited([](TSynthModel& m) { m.Bones[1].WithItem = false; })); },
     [](const TTmd& tmd) {
         // Object 1 has no item that could hold its matrices, so matrix-missing falls on the
         // object and not on an item.
         return Fixed(
             {{"item-count-mismatch", "MAIN/XFORMBLOCK", tmd.Main()->XFormBlock()->Offset()},
              {"matrix-missing", ObjectPath(1), Object(tmd, 1).Offset()}});
     }},
    {"more_items_than_objects",
     [] { return ModelBytes(Edited([](TSynthModel& m) { m.Bones[1].WithTransform = false; })); },
     [](const TTmd& tmd) {
         return Fixed({{"unpaired-item", "MAIN/XFORMBLOCK", tmd.Main()->XFormBlock()->Offset()}});
     }},
    {"no_static_local_matrix",
     [] { return ModelBytes(Edited([](TSynthModel& m) { m.Bones[0].Local.reset(); })); },
     [](const TTmd& tmd) {
         // The item exists and lacks one matrix, so the finding names the item.
         return Fixed({{"matrix-missing", ItemPath(0), Item(tmd, 0).Offset()}});
     }},
    {"no_world_matrix_above_a_child",
     [] { return ModelBytes(Edited([](TSynthModel& m) { m.Bones[0].World.reset(); })); },
     [](const TTmd& tmd) {
         // A missing world matrix also leaves the child unreached, which the missing local matrix
         // in the case before does not.
         return Fixed({{"matrix-missing", ItemPath(0), Item(tmd, 0).Offset()},
                       {"unreached-object", ObjectPath(1), Object(tmd, 1).Offset()}});
     }},
    {"matrix_with_infinity",
     [] {
         return ModelBytes(Edited([](TSynthModel& m) {
             (*m.Bones[1].Local)[3][1] = std::numeric_limits<float>::infinity();
         }));
     },
     [](const TTmd& tmd) {
         // The matrix is stored as rows of three floats: element [3][1] has index 3 * 3 + 1 = 10
         // and so lies 40 bytes in.
         return Fixed({{"matrix-not-finite", ItemPath(1) + "/STATICLOCALMATRIX",
                        Item(tmd, 1).StaticLocalMatrix()->Offset() + 4 * 10}});
     }},
};

class ModelCheckCase : public testing::TestWithParam<TCheckCase> {};

// Loads the file once plainly, for the expected offsets, and once through the check, then compares
// two sorted lists whole, so an extra or repeated finding fails just as a missing one does.
TEST_P(ModelCheckCase, GivesExactlyItsFindings)
{
    const TCheckCase& c = GetParam();
    TTempFolder folder;
    // With an empty folder path, Write would put the files in the working directory.
    ASSERT_FALSE(folder.Path().empty());
    const std::string file = folder.Write("model.TMD", c.Bytes());
    for (const auto& [name, bytes] : c.Beside)
        folder.Write(name, bytes);

    // Kept apart from the model that the check fills, so the expected offsets come from a plain
    // load.
    TTmd expectedFrom;
    bool loads = true;
    try {
        expectedFrom.LoadFromFile(file);
    } catch (const Exception&) {
        loads = false;  // the failed loads need no chunk offsets
    }
    std::vector<TExpected> expected = c.Expected(expectedFrom);

    TTmd tmd;
    const TCheckReport report = CheckModelFile(tmd, file);
    std::vector<TExpected> found = Pinned(report);
    // Sorts by offset, then code, then path; the order in which the check reports is not tested
    // here.
    std::sort(expected.begin(), expected.end());
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, expected);
    // The check loads exactly what a plain load does.
    EXPECT_EQ(report.Loaded, loads);
}

INSTANTIATE_TEST_SUITE_P(Codes, ModelCheckCase, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<TCheckCase>& tested) {
                             // GoogleTest accepts only unique names made of letters, digits and
                             // underscores.
                             return std::string(tested.param.Name);
                         });

}  // namespace

namespace {

TEST(ModelCheckSample, ChecksCleanWithItsTextureBesideIt)
{
    TTempFolder folder;
    // The sample is copied into an empty folder so that its texture is not beside it at first.
    const std::string bytes =
        ReadTextFile(std::filesystem::path(VELMARO_SOURCE_DIR) / "samples" / "sample.TMD");
    ASSERT_FALSE(bytes.empty());
    const std::string file = folder.Write("sample.TMD", bytes);
    TTmd tmd;
    // Without its texture: that, and nothing else.
    const TCheckReport alone = CheckModelFile(tmd, file);
    EXPECT_EQ(alone.Count(svError), 0);
    ASSERT_EQ(alone.Count(svWarning), 1);
    folder.Write("face.tga", scenefix::TgaImage({2, 24}));
    const TCheckReport report = CheckModelFile(tmd, file);
    EXPECT_TRUE(report.Loaded);
    EXPECT_EQ(report.Count(svError), 0);
    EXPECT_EQ(report.Count(svWarning), 0);
    // The mesh item has no transform object of its own: noted, not doubtful.
    EXPECT_EQ(Pinned(report), (std::vector<TExpected>{{"unpaired-item", "MAIN/XFORMBLOCK",
                                                       tmd.Main()->XFormBlock()->Offset()}}));
    // The check leaves the model as a plain load does.
    TTmd plain;
    plain.LoadFromFile(file);
    // tmd has been loaded twice by now: top-level chunks kept from the first load would make the
    // counts differ.
    EXPECT_EQ(plain.Chunks().Count(), tmd.Chunks().Count());
}

// No exact findings are listed for these inputs, so the test compares the check with a plain load
// and holds the findings to a few general rules.
TEST(ModelCheckCorpus, EveryFuzzInputChecksWithoutACrash)
{
    int files = 0;
    for (const char* sub : {"corpus", "crashes"}) {
        const std::filesystem::path dir = std::filesystem::path(VELMARO_SOURCE_DIR) / "fuzz" / sub;
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            if (!entry.is_regular_file() || entry.path().extension() == ".md")
                continue;
            ++files;
            // Puts the file name into failure messages, which would otherwise not say which input
            // of the loop was at fault.
            SCOPED_TRACE(entry.path().filename().string());
            // A fresh model for each file, so nothing carries over from an input whose load
            // stopped halfway.
            TTmd tmd;
            const TCheckReport report = CheckModelFile(tmd, entry.path().string());
            bool loads = true;
            try {
                TTmd plain;
                plain.LoadFromFile(entry.path().string());
            } catch (const Exception&) {
                loads = false;
            }
            EXPECT_EQ(report.Loaded, loads);
            // A failed load is reported first, exactly once, with its place.
            const auto failed =
                std::count_if(report.Findings.begin(), report.Findings.end(),
                              [](const TCheckFinding& f) { return f.Code == "load-failed"; });
            EXPECT_EQ(failed, loads ? 0 : 1);
            if (!loads) {
                // Here the order of the findings counts, unlike in the sorted comparison above.
                EXPECT_EQ(report.Findings.front().Code, "load-failed");
                EXPECT_GE(report.Findings.front().Offset, 0);
            }
            for (const TCheckFinding& f : report.Findings) {
                EXPECT_FALSE(f.Message.empty()) << f.Code;
                // A finding may lie past the end of the file, but by no more than 8 bytes, the
                // length of a chunk header.
                EXPECT_LE(f.Offset, std::int64_t(entry.file_size()) + 8) << f.Code;
            }
        }
    }
    // Keeps the test from passing on nearly empty folders, where the loop would check next to
    // nothing.
    EXPECT_GT(files, 20);
}

}  // namespace
