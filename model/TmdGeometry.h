#pragma once
// Value chunks (number, string, matrix) and the mesh geometry chunks.
#include "TmdArray.h"
#include "TmdChunk.h"
#include "TmdMaterial.h"

#include <array>
#include <span>
#include <string>

struct TTmdCoord {
    float X;
    float Y;
    float Z;
};

struct TTmdFace {
    // Corner indices (a, c, b): the second and third corners of the file are exchanged.
    std::array<std::int32_t, 3> Vertex;
};

static_assert(sizeof(TTmdCoord) == 12 && sizeof(TTmdFace) == 12);

// Flips the sign of Z of elements 0..high; a high below 0 does nothing.
void NegateZ(TTmdCoord* coords, std::int32_t high);

class TTmdSoftSkinTrack;
class TTmdRigidSkinTrack;

class TTmdNumber : public TTmdChunk {
public:
    static constexpr const char* ClassName = "TTmdNumber";
    using TTmdChunk::TTmdChunk;
    // Takes 4 bytes, whatever Size says.
    void ReadPayload(TStream& stream) override;

    std::int32_t Value() const { return FValue; }

private:
    std::int32_t FValue = 0;
};

class TTmdString : public TTmdChunk {
public:
    static constexpr const char* ClassName = "TTmdString";
    using TTmdChunk::TTmdChunk;
    // Takes the whole payload; NUL bytes are part of the text.
    void ReadPayload(TStream& stream) override;

    const std::string& Text() const { return FText; }

private:
    std::string FText;
};

class TTmdMatrix : public TTmdChunk {
public:
    static constexpr const char* ClassName = "TTmdMatrix";
    using TTmdChunk::TTmdChunk;
    // Takes 48 bytes, stored unchanged.
    void ReadPayload(TStream& stream) override;

    // Rows 0 to 2 are the linear part, row 3 the translation.
    const TMatrix43& Matrix() const { return FMatrix; }
    float Matrix(int row, int column) const { return FMatrix[row][column]; }

private:
    TMatrix43 FMatrix{};
};

// While one lives, loads on this thread read the counts of coordinate and face lists but
// leave their contents unread, the lists empty: for tools that show none of them, which so
// copy none of a model's biggest parts into fresh memory. Errors are those of a whole load.
class TTmdListsUnreadScope {
public:
    TTmdListsUnreadScope();
    ~TTmdListsUnreadScope();
    TTmdListsUnreadScope(const TTmdListsUnreadScope&) = delete;
    TTmdListsUnreadScope& operator=(const TTmdListsUnreadScope&) = delete;

private:
    bool FPrevious;
};

class TTmdCoordList : public TTmdChunk {
public:
    static constexpr const char* ClassName = "TTmdCoordList";
    using TTmdChunk::TTmdChunk;
    // A count, then count coordinates; Z is held negated.
    void ReadPayload(TStream& stream) override;

    std::span<const TTmdCoord> Coords() const { return FCoords.View(); }

private:
    TTmdArray<TTmdCoord> FCoords;
};

class TTmdFaceList : public TTmdChunk {
public:
    static constexpr const char* ClassName = "TTmdFaceList";
    using TTmdChunk::TTmdChunk;
    // A count, then count faces; corners 1 and 2 are held exchanged.
    void ReadPayload(TStream& stream) override;

    std::span<const TTmdFace> Faces() const { return FFaces.View(); }

private:
    TTmdArray<TTmdFace> FFaces;
};

class TTmdStandardMesh : public TTmdContainer {
public:
    static constexpr const char* ClassName = "TTmdStandardMesh";
    using TTmdContainer::TTmdContainer;
    void ReadPayload(TStream& stream) override;

    // Each the first child of its kind, or nullptr.
    TTmdCoordList* VertexList() const { return FVertexList; }
    TTmdCoordList* NormalList() const { return FNormalList; }
    TTmdCoordList* TextureVertexList() const { return FTextureVertexList; }
    TTmdFaceList* FaceList() const { return FFaceList; }
    TTmdNumber* MaterialNumber() const { return FMaterialNumber; }
    TTmdSoftSkinTrack* SoftSkinTrack() const { return FSoftSkinTrack; }
    TTmdRigidSkinTrack* RigidSkinTrack() const { return FRigidSkinTrack; }

private:
    TTmdCoordList* FVertexList = nullptr;
    TTmdCoordList* FNormalList = nullptr;
    TTmdCoordList* FTextureVertexList = nullptr;
    TTmdFaceList* FFaceList = nullptr;
    TTmdNumber* FMaterialNumber = nullptr;
    TTmdSoftSkinTrack* FSoftSkinTrack = nullptr;
    TTmdRigidSkinTrack* FRigidSkinTrack = nullptr;
};

class TTmdMeshRow : public TTmdContainer {
public:
    static constexpr const char* ClassName = "TTmdMeshRow";
    using TTmdContainer::TTmdContainer;
    void ReadPayload(TStream& stream) override;

    TTmdStandardMesh* StandardMesh() const { return FStandardMesh; }

private:
    TTmdStandardMesh* FStandardMesh = nullptr;
};

// Chunks that hold nothing but fields and references into their own tree.
template <> inline constexpr bool IsPlainChunk<TTmdNumber> = true;
template <> inline constexpr bool IsPlainChunk<TTmdMatrix> = true;
template <> inline constexpr bool IsPlainChunk<TTmdMeshRow> = true;
template <> inline constexpr bool IsPlainChunk<TTmdStandardMesh> = true;
