#pragma once
// The root chunk, the object and transform blocks, and the transform matrices.
#include "TmdArray.h"
#include "TmdChunk.h"
#include "TmdGeometry.h"
#include "TmdMaterial.h"

#include <array>
#include <span>
#include <vector>

// Sixteen single-precision values, row-major, element [row][column].
using TMatrix4 = std::array<std::array<float, 4>, 4>;

extern const TMatrix4 IdentityMatrix4;

class TTmdMatrix;
class TTmdGlobalBlock;
class TTmdMaterialTrack;
class TTmdMeshRow;
class TTmdObjectBlock;
class TTmdObjectTrack;
class TTmdObjectContainer;
class TTmdXFormBlock;
class TTmdXFormObject;
class TTmdPositionList;
class TTmdRotateList;
class TTmdUserDefineBlock;

// The twelve values as rows of three, widened with a fourth column (0, 0, 0, 1).
TMatrix4 MatrixFromChunk(const TTmdMatrix& chunk);
// a x b; each element sums its four products in order, in double precision.
TMatrix4 MultiplyMatrices(const TMatrix4& a, const TMatrix4& b);

class TTmdMain : public TTmdContainer {
public:
    static constexpr const char* ClassName = "TTmdMain";
    using TTmdContainer::TTmdContainer;
    // Reads the children, then pairs track items with transform objects and computes
    // the transform matrices.
    void ReadPayload(TStream& stream) override;

    TTmdGlobalBlock* GlobalBlock() const { return FGlobalBlock; }
    TTmdObjectBlock* ObjectBlock() const { return FObjectBlock; }
    TTmdXFormBlock* XFormBlock() const { return FXFormBlock; }
    TTmdUserDefineBlock* UserDefineBlock() const { return FUserDefineBlock; }

private:
    void PairObjects();
    void CalcMatrices();

    TTmdGlobalBlock* FGlobalBlock = nullptr;
    TTmdObjectBlock* FObjectBlock = nullptr;
    TTmdXFormBlock* FXFormBlock = nullptr;
    TTmdUserDefineBlock* FUserDefineBlock = nullptr;
};

class TTmdObjectBlock : public TTmdContainer {
public:
    static constexpr const char* ClassName = "TTmdObjectBlock";
    using TTmdContainer::TTmdContainer;
    void ReadPayload(TStream& stream) override;

    TTmdMaterialTrack* MaterialTrack() const { return FMaterialTrack; }
    TTmdObjectTrack* ObjectTrack() const { return FObjectTrack; }

private:
    TTmdMaterialTrack* FMaterialTrack = nullptr;
    TTmdObjectTrack* FObjectTrack = nullptr;
};

// DUMMY and BONE chunks, and the base of the object containers.
class TTmdObjectTrackItem : public TTmdContainer {
public:
    static constexpr const char* ClassName = "TTmdObjectTrackItem";
    using TTmdContainer::TTmdContainer;
    void ReadPayload(TStream& stream) override;

    TTmdString* Name() const { return FName; }
    TTmdMatrix* WorldMatrix() const { return FWorldMatrix; }
    TTmdMatrix* StaticLocalMatrix() const { return FStaticLocalMatrix; }
    // The transform object paired with this item by the root chunk, or nullptr.
    TTmdXFormObject* XFormObject() const { return FXFormObject; }

protected:
    void FindItemChildren();

private:
    friend class TTmdMain;

    TTmdString* FName = nullptr;
    TTmdMatrix* FWorldMatrix = nullptr;
    TTmdMatrix* FStaticLocalMatrix = nullptr;
    TTmdXFormObject* FXFormObject = nullptr;
};

class TTmdObjectTrack : public TTmdContainer {
public:
    static constexpr const char* ClassName = "TTmdObjectTrack";
    using TTmdContainer::TTmdContainer;
    void ReadPayload(TStream& stream) override;

    TTmdNumber* StartObjectId() const { return FStartObjectId; }
    TTmdObjectContainer* Skin() const { return FSkin; }
    // The children that are track items, in file order.
    std::int32_t Count() const { return static_cast<std::int32_t>(FItems.size()); }
    // Raises EListError outside 0..Count-1.
    TTmdObjectTrackItem* Items(std::int32_t index) const;

private:
    TTmdNumber* FStartObjectId = nullptr;
    TTmdObjectContainer* FSkin = nullptr;
    std::vector<TTmdObjectTrackItem*> FItems;
};

// GEOMETRY, SKIN and PICKBOX: two words, then children like a track item.
class TTmdObjectContainer : public TTmdObjectTrackItem {
public:
    static constexpr const char* ClassName = "TTmdObjectContainer";
    using TTmdObjectTrackItem::TTmdObjectTrackItem;
    void ReadPayload(TStream& stream) override;

    std::uint32_t Reserved() const { return FReserved; }
    // The declared number of mesh rows.
    std::int32_t MeshRowCount() const { return FMeshRowCount; }
    // The index-th MESHROW child, or nullptr when there are fewer; raises ERangeError
    // outside 0..MeshRowCount-1.
    TTmdMeshRow* MeshRows(std::int32_t index) const;

private:
    std::uint32_t FReserved = 0;
    std::int32_t FMeshRowCount = 0;
    // The first min(MeshRowCount, number of MESHROW children) mesh rows; the rest are none.
    std::vector<TTmdMeshRow*> FMeshRows;
};

class TTmdXFormBlock : public TTmdContainer {
public:
    static constexpr const char* ClassName = "TTmdXFormBlock";
    using TTmdContainer::TTmdContainer;
    // Every child must be a transform object, or the load fails with EInvalidCast.
    void ReadPayload(TStream& stream) override;

    std::int32_t Count() const { return static_cast<std::int32_t>(FObjects.size()); }
    // Raises ERangeError outside 0..Count-1.
    TTmdXFormObject* Objects(std::int32_t index) const;

private:
    void ResolveParents();

    std::vector<TTmdXFormObject*> FObjects;
};

class TTmdXFormObject : public TTmdContainer {
public:
    static constexpr const char* ClassName = "TTmdXFormObject";
    using TTmdContainer::TTmdContainer;
    void ReadPayload(TStream& stream) override;

    // Position in the block's Objects, from 0.
    std::int32_t Index() const { return FIndex; }
    TTmdNumber* Number() const { return FNumber; }
    TTmdNumber* ParentNumber() const { return FParentNumber; }
    TTmdString* ParentName() const { return FParentName; }
    TTmdPositionList* PositionList() const { return FPositionList; }
    TTmdRotateList* RotateList() const { return FRotateList; }
    // The objects whose parent this is, in ascending Index.
    std::int32_t ChildObjectCount() const
    {
        return static_cast<std::int32_t>(FChildObjects.size());
    }
    // Raises EListError outside 0..ChildObjectCount-1.
    TTmdXFormObject* ChildObjects(std::int32_t index) const;
    TTmdXFormObject* ParentObject() const { return FParentObject; }
    TTmdObjectTrackItem* TrackItem() const { return FTrackItem; }
    // All zero unless the root chunk computed it.
    const TMatrix4& Matrix() const { return FMatrix; }

private:
    friend class TTmdXFormBlock;
    friend class TTmdMain;

    std::int32_t FIndex = 0;
    TTmdNumber* FNumber = nullptr;
    TTmdNumber* FParentNumber = nullptr;
    TTmdString* FParentName = nullptr;
    TTmdPositionList* FPositionList = nullptr;
    TTmdRotateList* FRotateList = nullptr;
    std::vector<TTmdXFormObject*> FChildObjects;
    TTmdXFormObject* FParentObject = nullptr;
    TTmdObjectTrackItem* FTrackItem = nullptr;
    TMatrix4 FMatrix{};
};

class TTmdPositionList : public TTmdChunk {
public:
    static constexpr const char* ClassName = "TTmdPositionList";
    using TTmdChunk::TTmdChunk;
    // Steps over 16 bytes, then takes one position with Z negated: 28 bytes.
    void ReadPayload(TStream& stream) override;

    const TTmdCoord& Position() const { return FPosition; }

private:
    TTmdCoord FPosition{};
};

struct TTmdRotateKey {
    std::array<std::uint32_t, 4> Words;
    // Held negated.
    float Last;
};

static_assert(sizeof(TTmdRotateKey) == 20);

class TTmdRotateList : public TTmdChunk {
public:
    static constexpr const char* ClassName = "TTmdRotateList";
    using TTmdChunk::TTmdChunk;
    // A count, 8 bytes stepped over, then count keys of 20 bytes.
    void ReadPayload(TStream& stream) override;

    std::span<const TTmdRotateKey> Keys() const { return FKeys.View(); }

private:
    TTmdArray<TTmdRotateKey> FKeys;
};

struct TTmdUserDefineEntry {
    std::array<std::uint8_t, 8> Bytes;
};

static_assert(sizeof(TTmdUserDefineEntry) == 8);

class TTmdUserDefineBlock : public TTmdChunk {
public:
    static constexpr const char* ClassName = "TTmdUserDefineBlock";
    using TTmdChunk::TTmdChunk;
    // A count, then count entries of 8 bytes.
    void ReadPayload(TStream& stream) override;

    std::span<const TTmdUserDefineEntry> Entries() const { return FEntries.View(); }

private:
    TTmdArray<TTmdUserDefineEntry> FEntries;
};

// Chunks that hold nothing but fields and references into their own tree.
template <> inline constexpr bool IsPlainChunk<TTmdMain> = true;
template <> inline constexpr bool IsPlainChunk<TTmdObjectBlock> = true;
template <> inline constexpr bool IsPlainChunk<TTmdObjectTrackItem> = true;
template <> inline constexpr bool IsPlainChunk<TTmdPositionList> = true;
