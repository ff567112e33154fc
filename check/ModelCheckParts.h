#pragma once
// The pieces of the model check and what they share: the model, its chunk table, the file,
// and the list the findings go to.
#include "ChunkPaths.h"
#include "ModelCheck.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TFileStream;
struct TScene;
class TTmdRigidSkinTrack;
class TTmd;
class TTmdChunk;
class TTmdMaterial;
class TTmdSoftSkinTrack;
class TTmdStandardMesh;

class TCheckContext {
public:
    TCheckContext(const TTmd& tmd, const TChunkTable& table, const TScene& scene,
                  const std::string& fileName, std::int64_t fileSize,
                  std::vector<TCheckFinding>& findings);
    ~TCheckContext();
    TCheckContext(const TCheckContext&) = delete;
    TCheckContext& operator=(const TCheckContext&) = delete;

    const TTmd& Tmd() const { return FTmd; }
    const TChunkTable& Table() const { return FTable; }
    // The scene the export builds: its readings decide what skins and materials refer to.
    const TScene& Scene() const { return FScene; }
    // Whether an entry of a skin's bone index list names a node, as the scene resolves it.
    bool BoneResolves(std::int32_t bone);
    const std::string& FileName() const { return FFileName; }
    std::int64_t FileSize() const { return FFileSize; }

    // A finding about the chunk at place.
    void Add(const char* code, TCheckSeverity severity, std::string message,
             const TChunkPlace& place, const TTmdChunk* chunk, std::int64_t offset);
    // A finding about child, a direct child of node's chunk (node -1: the top level).
    void AddChild(const char* code, TCheckSeverity severity, std::string message, std::int32_t node,
                  const TTmdChunk* child, std::int64_t offset);

    // A 32-bit number as it stands in the file, for values the reader does not keep.
    std::optional<std::int32_t> ReadFileInt32(std::int64_t offset);

private:
    const TTmd& FTmd;
    const TChunkTable& FTable;
    const TScene& FScene;
    std::vector<std::int32_t> FNodeNumbers;  // sorted, filled when first asked
    bool FNodeNumbersFilled = false;
    std::string FFileName;
    std::int64_t FFileSize;
    std::vector<TCheckFinding>& FFindings;
    std::unique_ptr<TFileStream> FFile;
};

// Framing of every chunk, unknown identifiers, and the chunk kinds checked on their own:
// meshes, mesh row counts, matrices, materials.
void CheckChunks(TCheckContext& context);
// The lists of one standard mesh (node: its node, for it has children), and its material number.
void CheckStandardMesh(TCheckContext& context, std::int32_t node, const TTmdStandardMesh& mesh);
// The soft skin track of a mesh with vertexCount vertices.
void CheckSoftSkin(TCheckContext& context, std::int32_t meshNode, const TTmdSoftSkinTrack& track,
                   std::int32_t vertexCount);
// The rigid skin track of a mesh with vertexCount vertices.
void CheckRigidSkin(TCheckContext& context, std::int32_t meshNode, const TTmdRigidSkinTrack& track,
                    std::int32_t vertexCount);
// A material's texture, looked for beside the model.
void CheckTexture(TCheckContext& context, std::int32_t parentNode, const TTmdMaterial& material);
// Parents, numbers, cycles, pairing and the matrices the hierarchy needs.
void CheckTransforms(TCheckContext& context);
