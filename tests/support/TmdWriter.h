#pragma once
// Synthetic model files for tests, benchmarks and fuzzing: a small writer that frames
// chunks (sizes patched when a chunk ends), value helpers for every decoded chunk kind,
// whole models from a plain description, hostile shapes and big files.
#include "Streams.h"
#include "TmdGeometry.h"
#include "TmdMaterial.h"
#include "TmdSkin.h"
#include "UConst.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tmdwrite {

// A coordinate as stored in the file (before the reader negates Z).
struct TStoredCoord {
    float X, Y, Z;
};
// A face as stored (corners a, b, c before the reader exchanges b and c).
struct TStoredFace {
    std::int32_t A, B, C;
};

// Writes chunks to a seekable stream through a buffer; Begin/End nest containers and
// End patches the size. Every helper returns *this so that calls chain.
class TTmdWriter {
public:
    explicit TTmdWriter(TStream& Out);
    ~TTmdWriter();  // flushes
    TTmdWriter(const TTmdWriter&) = delete;
    TTmdWriter& operator=(const TTmdWriter&) = delete;

    // The 25-byte header: magic, NUL, type (3 letters), NUL, three words.
    TTmdWriter& Header(std::string_view Type = "TMD", std::uint32_t Word1 = 0,
                       std::uint32_t Word2 = 0, std::uint32_t Word3 = 0);

    // Raw bytes and little-endian numbers, wherever the writer stands.
    TTmdWriter& Raw(std::string_view Bytes);
    TTmdWriter& Raw(const void* Data, std::size_t Count);
    TTmdWriter& U8(std::uint8_t Value);
    TTmdWriter& I32(std::int32_t Value);
    TTmdWriter& U32(std::uint32_t Value);
    TTmdWriter& F32(float Value);
    TTmdWriter& Zeros(std::size_t Count);

    // Opens a chunk whose size End fills in (header included).
    TTmdWriter& Begin(std::uint32_t Id);
    // Opens a chunk whose size is written as given and never patched (End still closes it).
    TTmdWriter& BeginSized(std::uint32_t Id, std::int32_t Size);
    TTmdWriter& End();
    // A bare header with any size and nothing after it.
    TTmdWriter& ChunkHeader(std::uint32_t Id, std::int32_t Size);
    // A chunk with this payload and its true size.
    TTmdWriter& Chunk(std::uint32_t Id, std::string_view Payload = {});

    // Value chunks, payloads laid out as the reader expects.
    TTmdWriter& Number(std::uint32_t Id, std::int32_t Value);
    TTmdWriter& String(std::uint32_t Id, std::string_view Text);
    TTmdWriter& Matrix(std::uint32_t Id, const TMatrix43& Values);
    TTmdWriter& CoordList(std::uint32_t Id, const std::vector<TStoredCoord>& Coords);
    TTmdWriter& FaceList(const std::vector<TStoredFace>& Faces);
    TTmdWriter& GlobalAmbient(std::uint8_t R, std::uint8_t G, std::uint8_t B);
    // HasTexture 1 with the texture name and a closing NUL when Texture is given, else 0.
    TTmdWriter& Material(std::string_view Name, const TMatrix43& Values,
                         const std::optional<std::string>& Texture = std::nullopt);
    // The stored total is the sum of the groups' pairs unless Total is given.
    TTmdWriter& SoftSkinTrack(const std::vector<std::int32_t>& BoneIndices,
                              const std::vector<std::vector<TTmdBoneWeight>>& Groups,
                              std::optional<std::int32_t> Total = std::nullopt);
    TTmdWriter& RigidSkinTrack(const std::vector<std::int32_t>& BoneIndices,
                               const std::vector<std::int32_t>& Assignments);
    TTmdWriter& PositionList(float X, float Y, float Z);
    TTmdWriter& RotateList(const std::vector<std::array<float, 5>>& Keys);
    TTmdWriter& UserDefineBlock(const std::vector<std::array<std::uint8_t, 8>>& Entries);

    // Bytes written so far, relative to where the writer started.
    std::int64_t Position() const;
    // Open chunks.
    int Depth() const { return static_cast<int>(FOpen.size()); }
    // Writes the buffer out; the stream then holds everything written.
    void Flush();

private:
    struct TOpenChunk {
        std::int64_t SizePos;  // where the size word stands
        bool Patch;
    };
    void PatchSize(std::int64_t SizePos, std::int32_t Size);

    TStream& FOut;
    std::int64_t FBase;         // stream position of byte 0
    std::int64_t FFlushed = 0;  // bytes already handed to the stream
    std::string FBuffer;
    std::vector<TOpenChunk> FOpen;
};

// ---- Whole models from a description ----
// The Write* functions below write chunks only (a MAIN chunk); the header is the caller's.

struct TSynthBone {
    std::string Name;                    // OBJECTNAME text, written as is (add "\0" to end it)
    std::uint32_t ItemId = ID_BONE;      // BONE, DUMMY, GEOMETRY, SKIN or PICKBOX
    std::optional<std::int32_t> Number;  // XFORMOBJECT_NUM
    std::optional<std::int32_t> ParentNumber;
    std::optional<std::string> ParentName;  // XFORMOBJECT_PARENTNAME
    std::optional<TMatrix43> World;         // WORLDMATRIX
    std::optional<TMatrix43> Local;         // STATICLOCALMATRIX
    bool WithItem = true;                   // write the track item
    bool WithTransform = true;              // write an XFORMOBJECT for it
};

struct TSynthMaterial {
    std::string Name;
    TMatrix43 Values{};
    std::optional<std::string> Texture;
};

struct TSynthMesh {
    std::vector<TStoredCoord> Vertices, Normals, TextureVertices;
    std::vector<TStoredFace> Faces;
    std::optional<std::int32_t> MaterialNumber;
    std::optional<std::vector<std::int32_t>> SoftBoneIndices;  // soft skin track when given
    std::vector<std::vector<TTmdBoneWeight>> SoftGroups;
    std::optional<std::vector<std::int32_t>> RigidBoneIndices;  // rigid skin track when given
    std::vector<std::int32_t> RigidAssignments;
};

struct TSynthModel {
    std::string Type = "TMD";
    std::optional<std::array<std::uint8_t, 3>> Ambient;  // GLOBALBLOCK with GLOBALAMBIENT
    std::vector<TSynthMaterial> Materials;               // MATERIALTRACK when not empty
    std::vector<TSynthBone> Bones;                       // track items and transform objects
    std::optional<TSynthMesh> Mesh;                      // a GEOMETRY item with one mesh row
    std::string MeshName = "Mesh";
    bool Camera = false;                       // a CAMERA chunk in the object track
    std::vector<TSynthMesh> MoreMeshRows;      // further mesh rows of the GEOMETRY item
    std::optional<TMatrix43> MeshWorld;        // the GEOMETRY item's WORLDMATRIX
    std::optional<std::int32_t> MeshRowCount;  // the GEOMETRY's declared rows, else those written
};

// MAIN with GLOBALBLOCK, OBJECTBLOCK (MATERIALTRACK, OBJECTTRACK) and XFORMBLOCK.
void WriteModel(TTmdWriter& W, const TSynthModel& Model);
// The whole file (header and MAIN) as bytes.
std::string ModelBytes(const TSynthModel& Model);
// The bytes a writer produces, from a few lines of code.
std::string Bytes(const std::function<void(TTmdWriter&)>& Build);
// Writes a file through a writer; raises EFOpenError when it cannot be created.
void WriteFile(const std::string& FileName, const std::function<void(TTmdWriter&)>& Build);

// A non-trivial matrix: rotation about Z by Degrees, then translation.
TMatrix43 SampleMatrix(float Degrees, float Tx, float Ty, float Tz);

// ---- Hostile shapes ----

// Depth containers (NOTEBLOCK) nested in each other inside MAIN, sizes true.
void WriteNestingBomb(TTmdWriter& W, int Depth);
// A chain of Count bones, each the parent of the next (object 0 the root).
void WriteBoneChain(TTmdWriter& W, std::int32_t Count);

// ---- Big files for benchmarks ----

// One mesh whose vertex, normal and texture-vertex lists together fill about TargetBytes.
void WriteVertexHeavyModel(TTmdWriter& W, std::int64_t TargetBytes);
// MAIN holding ChunkCount small chunks (number chunks in NOTEBLOCK containers of 1000).
void WriteChunkHeavyModel(TTmdWriter& W, std::int32_t ChunkCount);
// Count bones with transform objects in a shallow hierarchy (each parent has up to 8 children).
void WriteManyTransforms(TTmdWriter& W, std::int32_t Count);

// The bundled sample model, and the whole sample file (header and model) as it is committed.
TSynthModel SampleModel();
void WriteSampleFile(TTmdWriter& W);

}  // namespace tmdwrite
