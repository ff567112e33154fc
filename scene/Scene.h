#pragma once
// One neutral scene built from a loaded model: nodes (the transform objects, nested as the
// bone tree nests them), meshes, materials and skins, each element with the chunk it came
// from, and a report of every lossy or doubtful step. Export, the model check and the 3D
// preview all read this, so what a user sees is what is exported. No toolkit in here.
//
// Space: right-handed, +Y up, as the reader leaves the vertices (Z negated). Matrices act on
// row vectors (p' = p x M) with the translation in row 3; their sixteen values in row-major
// order are exactly the column-major array glTF and OpenGL take. Stored matrices are mirrored
// into this space as S x M x S with S = diag(1, 1, -1, 1).
//
// Lifetime: a scene refers to the chunks of the model it was built from (spans and chunk
// pointers); it is valid while that model is neither reloaded nor destroyed.
#include "TmdGeometry.h"
#include "TmdMaterial.h"
#include "TextureFile.h"
#include "TmdObject.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

class TTmd;
class TTmdChunk;

using TSceneVec3 = TTmdCoord;
using TSceneTriangle = TTmdFace;  // three corner indices, all below the mesh's vertex count

// ---- Interpretation choices (docs/format.md gives the reasons) ----

enum TMeshSpace : std::uint8_t {
    msModel,   // vertices are stored in model space (the default)
    msObject,  // vertices are stored relative to their object; its WORLDMATRIX places them
};

enum TBoneReference : std::uint8_t {
    brNumber,  // a skin's bone index list holds transform object numbers (the default)
    brIndex,   // it holds positions in the transform block
};

enum TNodeMatrix : std::uint8_t {
    nmWorld,  // each object's WORLDMATRIX is its model-space bind pose (the default)
    nmLocal,  // each object's STATICLOCALMATRIX is relative to its parent; worlds are composed
};

enum TSkinSource : std::uint8_t {
    ssAuto,  // the soft skin track, else the rigid one (the default)
    ssSoft,
    ssRigid,
    ssNone,  // no skins at all
};

enum TUvOrigin : std::uint8_t {
    uoBottomLeft,  // v grows upwards, as OBJ and OpenGL count it (the default)
    uoTopLeft,     // v grows downwards, as glTF counts it
};

struct TSceneOptions {
    TMeshSpace MeshSpace = msModel;
    TBoneReference BoneReference = brNumber;
    TNodeMatrix NodeMatrix = nmWorld;
    TSkinSource SkinSource = ssAuto;
    TUvOrigin UvOrigin = uoBottomLeft;
    int DiffuseRow = 1;      // the material value row (0..3) that holds the diffuse colour
    int MaterialBase = 0;    // the MaterialNumber of the first material
    bool PickBoxes = false;  // include the meshes of PICKBOX objects
    // Folder listings for texture lookups (not owned); nullptr: the process's shared ones.
    TTextureFolders* TextureFolders = nullptr;
};

// ---- The report ----

enum TSceneWarningKind : std::uint8_t {
    wkFacesDropped,         // faces with a corner outside the vertex list
    wkVerticesDropped,      // vertices that are not finite, dropped with the faces that use them
    wkNormalsSkipped,       // normal count differs from the vertex count
    wkTexCoordsSkipped,     // texture vertex count differs from the vertex count
    wkNormalsRescaled,      // normals not of unit length, normalised on export
    wkWeightsTruncated,     // vertices with more than four influences
    wkWeightsRenormalised,  // weight groups that do not add up to 1
    wkBoneAmbiguous,        // a skin bone number several transform objects have
    wkSkinRefused,          // a skin track that does not bind under the chosen reading
    wkMaterialMissing,      // a MaterialNumber that names no material
    wkTextureMissing,       // a texture name with no file beside the model
    wkTextureOutside,       // a texture name that leads out of the model's folder
    wkTextureUnreadable,    // a texture file that cannot be read (not regular, too large, ...)
    wkTextureUndecodable,   // a texture file whose image does not decode
    wkMeshRowsDropped,      // MESHROW children past the declared mesh row count
    wkMeshSkipped,          // a mesh with no vertices or no faces
    wkMatrixMissing,        // an object without the matrix the chosen reading needs
    wkMatrixNotAffine,  // a matrix that is singular, not finite, or not rotation, scale and translation
    wkNodeUnpaired,  // transform objects or items without a partner
};

struct TSceneWarning {
    TSceneWarningKind Kind;
    std::string Text;                  // one English line for people
    const TTmdChunk* Chunk = nullptr;  // the chunk it concerns, or nullptr
    std::uint32_t Offset = 0;          // that chunk's payload offset in the file (0 without one)
};

struct TSceneReport {
    std::vector<TSceneWarning> Warnings;

    void Add(TSceneWarningKind kind, std::string text, const TTmdChunk* chunk);
    bool Empty() const { return Warnings.empty(); }
    // The warnings as lines "0x%.8x: text" (offset first when there is a chunk).
    std::vector<std::string> Lines() const;
};

// ---- Elements ----

struct TSceneNode {
    std::string Name;                    // UTF-8: the bone tree's text (name up to its first NUL)
    std::string RawName;                 // the name chunk's bytes as stored
    std::optional<std::int32_t> Number;  // the transform object's number
    int Parent = -1;                     // index into TScene::Nodes, -1 at the top level
    std::vector<int> Children;           // in the bone tree's order
    TMatrix4 Local;                      // relative to the parent (to model space for a root)
    TMatrix4 World;                      // model space
    const TTmdXFormObject* XFormObject = nullptr;  // source chunks
    const TTmdObjectTrackItem* TrackItem = nullptr;
};

struct TSceneMaterial {
    std::string Name;                            // UTF-8
    TMatrix43 Values{};                          // the twelve values as stored
    std::array<float, 4> BaseColor{1, 1, 1, 1};  // the diffuse row, alpha 1, clamped to 0..1
    std::string TextureName;                     // UTF-8, as stored; empty without a texture
    std::string TexturePath;     // the texture file found beside the model, or empty
    TTextureFileId TextureFile;  // which file that is
    const TTmdMaterial* Chunk = nullptr;
};

struct TSceneSkin {
    static constexpr int MaxInfluences = 4;
    int Mesh = -1;            // index into TScene::Meshes
    std::vector<int> Joints;  // node indices, each once, in bone list order
    std::vector<TMatrix4>
        InverseBindMatrices;  // one per joint: the inverse of its World, last column (0, 0, 0, 1)
    // Per vertex: up to four influences as indices into Joints, largest weight first; the
    // unused slots have joint 0 and weight 0. The weights add up to 1.
    std::vector<std::array<std::uint16_t, MaxInfluences>> VertexJoints;
    std::vector<std::array<float, MaxInfluences>> VertexWeights;
    std::int32_t TruncatedVertices = 0;  // vertices that had more than four influences
    std::int32_t UnsummedGroups = 0;     // weight groups that did not add up to 1 within 0.001
    const TTmdChunk* Chunk = nullptr;    // the soft or rigid skin track it came from
};

class TSceneMesh {
public:
    std::string Name;         // UTF-8: the object's name, " #n" added for rows after the first
    int Row = 0;              // index into the object's mesh rows
    int Material = -1;        // index into TScene::Materials, or -1
    int Skin = -1;            // index into TScene::Skins, or -1
    int Node = -1;            // the node of the object's pair, or -1
    std::string SkinRefusal;  // why a skin track present was not bound; empty otherwise
    const TTmdObjectContainer* Object = nullptr;  // source chunks
    const TTmdStandardMesh* Chunk = nullptr;

    // Model space, one per vertex. Vertices that are not finite are not among them: the
    // others are numbered anew, in order, in every list below.
    std::span<const TSceneVec3> Positions() const;
    // One per vertex, or empty (missing or skipped); not normalised.
    std::span<const TSceneVec3> Normals() const;
    // One per vertex (X = u, Y = v as stored, Z unused), or empty. TScene::UvOrigin says
    // which way v runs.
    std::span<const TSceneVec3> TexCoords() const;
    // Faces whose corners all lie below the vertex count, front faces counter-clockwise.
    std::span<const TSceneTriangle> Triangles() const;

private:
    friend class TSceneBuilder;
    std::span<const TSceneVec3> FPositions, FNormals, FTexCoords;
    std::span<const TSceneTriangle> FTriangles;
    // Filled only when the model's arrays cannot be used as they are.
    std::vector<TSceneVec3> FOwnPositions, FOwnNormals, FOwnTexCoords;
    std::vector<TSceneTriangle> FOwnTriangles;
};

struct TScene {
    std::vector<TSceneNode> Nodes;  // node i stands for pair i (track item i, transform object i)
    std::vector<int> Roots;         // top-level nodes, in order
    std::vector<TSceneMesh> Meshes;
    std::vector<TSceneMaterial> Materials;
    std::vector<TSceneSkin> Skins;
    TSceneReport Report;
    TSceneOptions Options;  // the options it was built with
    std::string ModelPath;  // the file it was built from (may be empty)

    // All nodes, a parent before its children, siblings in order. Iterative.
    std::vector<int> PreOrder() const;
};

// Builds the scene of a loaded model. modelPath locates textures (beside the model); it may
// be empty, and then no texture is found. A model without MAIN gives an empty scene.
TScene BuildScene(const TTmd& tmd, const std::string& modelPath, const TSceneOptions& options = {});

// ---- Matrix helpers in the scene's convention ----

// A stored 4x3 matrix widened to 4x4 and mirrored into the scene's space.
TMatrix4 SceneMatrixFromStored(const TMatrix43& stored);
// p x M for a point (w = 1).
TSceneVec3 TransformPoint(const TMatrix4& m, const TSceneVec3& p);
// The inverse of an affine matrix (last column 0, 0, 0, 1), or nothing when singular (or
// when the inverse does not fit in single precision).
std::optional<TMatrix4> InverseAffine(const TMatrix4& m);
