#include "TmdObject.h"

#include "Errors.h"
#include "TmdRead.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>

using tmd_detail::ChildAs;

const TMatrix4 IdentityMatrix4 = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

TMatrix4 MatrixFromChunk(const TTmdMatrix& Chunk)
{
    TMatrix4 m{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            m[r][c] = Chunk.Matrix(r, c);
    m[3][3] = 1.0f;
    return m;
}

TMatrix4 MultiplyMatrices(const TMatrix4& A, const TMatrix4& B)
{
    TMatrix4 result;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            double sum = static_cast<double>(A[r][0]) * B[0][c];
            sum += static_cast<double>(A[r][1]) * B[1][c];
            sum += static_cast<double>(A[r][2]) * B[2][c];
            sum += static_cast<double>(A[r][3]) * B[3][c];
            result[r][c] = static_cast<float>(sum);
        }
    return result;
}

// ---- MAIN ----

void TTmdMain::ReadPayload(TStream& Stream)
{
    TTmdContainer::ReadPayload(Stream);
    FGlobalBlock = ChildAs<TTmdGlobalBlock>(*this, 0x1000);
    FObjectBlock = ChildAs<TTmdObjectBlock>(*this, 0x2000);
    FXFormBlock = ChildAs<TTmdXFormBlock>(*this, 0x6000);
    FUserDefineBlock = ChildAs<TTmdUserDefineBlock>(*this, 0x7000);
    if (!FObjectBlock || !FXFormBlock)
        return;
    PairObjects();
    CalcMatrices();
}

void TTmdMain::PairObjects()
{
    TTmdObjectTrack* track = FObjectBlock->ObjectTrack();
    if (!track)
        return;
    const std::int32_t n = std::min(track->Count(), FXFormBlock->Count());
    for (std::int32_t i = 0; i < n; ++i) {
        TTmdObjectTrackItem* item = track->Items(i);
        TTmdXFormObject* object = FXFormBlock->Objects(i);
        item->FXFormObject = object;
        object->FTrackItem = item;
    }
}

void TTmdMain::CalcMatrices()
{
    const std::int32_t count = FXFormBlock->Count();
    if (count == 0)
        return;

    // Depth first from object 0, a parent before its children, children in list order.
    // Each entry carries the parent's WORLDMATRIX chunk (none: the identity, for object 0).
    struct TVisit {
        TTmdXFormObject* Object;
        const TTmdMatrix* ParentWorld;
    };
    std::vector<TVisit> stack{{FXFormBlock->Objects(0), nullptr}};
    // Each matrix is computed at most once, so a parent cycle through object 0 ends.
    std::vector<bool> done(static_cast<std::size_t>(count), false);
    while (!stack.empty()) {
        const TVisit visit = stack.back();
        stack.pop_back();
        TTmdXFormObject* x = visit.Object;
        if (done[static_cast<std::size_t>(x->Index())])
            continue;
        done[static_cast<std::size_t>(x->Index())] = true;

        TTmdObjectTrackItem* item = x->TrackItem();
        // Without a track item or its STATICLOCALMATRIX the matrix stays all zero.
        if (item && item->StaticLocalMatrix()) {
            const TMatrix4 parent = visit.ParentWorld ? MatrixFromChunk(*visit.ParentWorld) : IdentityMatrix4;
            x->FMatrix = MultiplyMatrices(parent, MatrixFromChunk(*item->StaticLocalMatrix()));
        }
        // Without a WORLDMATRIX there is nothing to hand down: the children are not visited.
        const TTmdMatrix* world = item ? item->WorldMatrix() : nullptr;
        if (!world)
            continue;
        for (std::int32_t i = x->ChildObjectCount() - 1; i >= 0; --i)
            stack.push_back({x->FChildObjects[static_cast<std::size_t>(i)], world});
    }
}

// ---- Object block and track ----

void TTmdObjectBlock::ReadPayload(TStream& Stream)
{
    TTmdContainer::ReadPayload(Stream);
    FMaterialTrack = ChildAs<TTmdMaterialTrack>(*this, 0x2100);
    FObjectTrack = ChildAs<TTmdObjectTrack>(*this, 0x3000);
}

void TTmdObjectTrackItem::FindItemChildren()
{
    FName = ChildAs<TTmdString>(*this, 0x3100);
    FWorldMatrix = ChildAs<TTmdMatrix>(*this, 0x3200);
    FStaticLocalMatrix = ChildAs<TTmdMatrix>(*this, 0x3300);
    FXFormObject = nullptr;
}

void TTmdObjectTrackItem::ReadPayload(TStream& Stream)
{
    TTmdContainer::ReadPayload(Stream);
    FindItemChildren();
}

void TTmdObjectTrack::ReadPayload(TStream& Stream)
{
    TTmdContainer::ReadPayload(Stream);
    for (const auto& child : Children())
        if (auto* item = dynamic_cast<TTmdObjectTrackItem*>(child.get()))
            FItems.push_back(item);
    FStartObjectId = ChildAs<TTmdNumber>(*this, 0x3001);
    FSkin = ChildAs<TTmdObjectContainer>(*this, 0x3900);
}

TTmdObjectTrackItem* TTmdObjectTrack::Items(std::int32_t Index) const
{
    if (Index < 0 || Index >= Count())
        throw EListError(Index);
    return FItems[static_cast<std::size_t>(Index)];
}

void TTmdObjectContainer::ReadPayload(TStream& Stream)
{
    const std::int64_t end = PayloadEnd(Stream);
    FMeshRowCount = Stream.ReadInt32();
    FReserved = Stream.ReadUInt32();
    Children().ReadChunks(Stream, end);
    if (FMeshRowCount < 0)
        throw ERangeError();
    // Only the rows present are stored; the entries beyond them read as none.
    for (const auto& child : Children()) {
        if (static_cast<std::int32_t>(FMeshRows.size()) >= FMeshRowCount)
            break;
        if (child->Id() == 0x3410)
            if (auto* row = dynamic_cast<TTmdMeshRow*>(child.get()))
                FMeshRows.push_back(row);
    }
    FindItemChildren();
}

TTmdMeshRow* TTmdObjectContainer::MeshRows(std::int32_t Index) const
{
    if (Index < 0 || Index >= FMeshRowCount)
        throw ERangeError();
    return static_cast<std::size_t>(Index) < FMeshRows.size() ? FMeshRows[static_cast<std::size_t>(Index)] : nullptr;
}

// ---- Transform block and objects ----

void TTmdXFormBlock::ReadPayload(TStream& Stream)
{
    TTmdContainer::ReadPayload(Stream);
    FObjects.reserve(static_cast<std::size_t>(Children().Count()));
    for (const auto& child : Children()) {
        auto* object = dynamic_cast<TTmdXFormObject*>(child.get());
        if (!object)
            throw EInvalidCast();
        object->FIndex = static_cast<std::int32_t>(FObjects.size());
        FObjects.push_back(object);
    }
    ResolveParents();
}

void TTmdXFormBlock::ResolveParents()
{
    // The parent is the first object, by index, whose Number equals the ParentNumber:
    // one pass collects the first object of each number, so the lookup stays linear.
    std::unordered_map<std::int32_t, TTmdXFormObject*> byNumber;
    byNumber.reserve(FObjects.size());
    for (TTmdXFormObject* object : FObjects)
        if (object->Number())
            byNumber.emplace(object->Number()->Value(), object);
    for (TTmdXFormObject* object : FObjects) {
        if (!object->ParentNumber())
            continue;
        const auto found = byNumber.find(object->ParentNumber()->Value());
        if (found == byNumber.end())
            continue;
        object->FParentObject = found->second;
        found->second->FChildObjects.push_back(object);
    }
}

TTmdXFormObject* TTmdXFormBlock::Objects(std::int32_t Index) const
{
    if (Index < 0 || Index >= Count())
        throw ERangeError();
    return FObjects[static_cast<std::size_t>(Index)];
}

void TTmdXFormObject::ReadPayload(TStream& Stream)
{
    TTmdContainer::ReadPayload(Stream);
    FNumber = ChildAs<TTmdNumber>(*this, 0x6101);
    FParentNumber = ChildAs<TTmdNumber>(*this, 0x6102);
    FParentName = ChildAs<TTmdString>(*this, 0x6103);
    FPositionList = ChildAs<TTmdPositionList>(*this, 0x6201);
    FRotateList = ChildAs<TTmdRotateList>(*this, 0x6202);
}

TTmdXFormObject* TTmdXFormObject::ChildObjects(std::int32_t Index) const
{
    if (Index < 0 || Index >= ChildObjectCount())
        throw EListError(Index);
    return FChildObjects[static_cast<std::size_t>(Index)];
}

// ---- Position, rotation and user data ----

void TTmdPositionList::ReadPayload(TStream& Stream)
{
    Stream.Seek(16, soCurrent);
    Stream.ReadBuffer(&FPosition, 12);
    NegateZ(&FPosition, 0);
}

void TTmdRotateList::ReadPayload(TStream& Stream)
{
    const std::int32_t count = Stream.ReadInt32();
    Stream.Seek(8, soCurrent);
    // The last of five words is held negated.
    tmd_detail::ReadArray(Stream, FKeys, count, &tmd_detail::CopyFlippingSigns<5, 0b10000>);
}

void TTmdUserDefineBlock::ReadPayload(TStream& Stream)
{
    tmd_detail::ReadArray(Stream, FEntries, Stream.ReadInt32());
}
