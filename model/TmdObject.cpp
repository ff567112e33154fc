/*
 * Turns the object, transform and root chunks of a model into a linked scene. Container readers
 * load their children first, then keep plain pointers into the chunk tree, which goes on owning
 * them. The transform block resolves parent numbers into parent and child links as soon as its
 * objects are in. The root runs last: it pairs track items with transform objects by position,
 * then walks the links from object 0 to compute matrices. That walk relies on both the child lists
 * and the pairings being complete.
 */
#include "TmdObject.h"

#include "Errors.h"
#include "TmdRead.h"
#include "UConst.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>

using tmd_detail::ChildAs;

const TMatrix4 IdentityMatrix4 = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

TMatrix4 MatrixFromChunk(const TTmdMatrix& chunk)
{
    TMatrix4 m{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            m[r][c] = chunk.Matrix(r, c);
    m[3][3] = 1.0f;
    return m;
}

TMatrix4 MultiplyMatrices(const TMatrix4& a, const TMatrix4& b)
{
    TMatrix4 result;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            // Widening one factor makes each product exact (24 + 24 significant bits fit in 53),
            // so rounding happens only in the sums and the final narrowing.
            double sum = static_cast<double>(a[r][0]) * b[0][c];
            sum += static_cast<double>(a[r][1]) * b[1][c];
            sum += static_cast<double>(a[r][2]) * b[2][c];
            sum += static_cast<double>(a[r][3]) * b[3][c];
            result[r][c] = static_cast<float>(sum);
        }
    return result;
}

// ---- MAIN ----

void TTmdMain::ReadPayload(TStream& stream)
{
    TTmdContainer::ReadPayload(stream);
    FGlobalBlock = ChildAs<TTmdGlobalBlock>(*this, ID_GLOBALBLOCK);
    FObjectBlock = ChildAs<TTmdObjectBlock>(*this, ID_OBJECTBLOCK);
    FXFormBlock = ChildAs<TTmdXFormBlock>(*this, ID_XFORMBLOCK);
    FUserDefineBlock = ChildAs<TTmdUserDefineBlock>(*this, ID_USERDEFINEBLOCK);
    // CalcMatrices uses FXFormBlock untested, so this return guards it; the track items then stay
    // unpaired and the matrices zero.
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
    // Position alone decides the pairs: with 5 items and 3 objects, items 3 and 4 keep a null
    // XFormObject.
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
    // Objects(0) below would throw ERangeError on an empty block.
    if (count == 0)
        return;

    // Depth first from object 0, a parent before its children, children in list order.
    // Each entry carries the parent's WORLDMATRIX chunk (none: the identity, for object 0).
    struct TVisit {
        TTmdXFormObject* Object;
        const TTmdMatrix* ParentWorld;
    };
    // Only what the child links reach from object 0 is visited; any other root and its descendants
    // keep a zero Matrix().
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
            // The parent factor is the WORLDMATRIX read from the file, not the parent's computed
            // FMatrix, so rounding does not build up with depth.
            const TMatrix4 parent =
                visit.ParentWorld ? MatrixFromChunk(*visit.ParentWorld) : IdentityMatrix4;
            x->FMatrix = MultiplyMatrices(parent, MatrixFromChunk(*item->StaticLocalMatrix()));
        }
        // Without a WORLDMATRIX there is nothing to hand down: the children are not visited.
        const TTmdMatrix* world = item ? item->WorldMatrix() : nullptr;
        if (!world)
            continue;
        // Pushed last to first because the newest entry is popped first: children 0, 1, 2 go on as
        // 2, 1, 0, and child 0's subtree is finished before child 1 starts.
        for (std::int32_t i = x->ChildObjectCount() - 1; i >= 0; --i)
            stack.push_back({x->FChildObjects[static_cast<std::size_t>(i)], world});
    }
}

// ---- Object block and track ----

void TTmdObjectBlock::ReadPayload(TStream& stream)
{
    TTmdContainer::ReadPayload(stream);
    FMaterialTrack = ChildAs<TTmdMaterialTrack>(*this, ID_MATERIALTRACK);
    FObjectTrack = ChildAs<TTmdObjectTrack>(*this, ID_OBJECTTRACK);
}

// Shared with TTmdObjectContainer, whose payload does not begin with the children. A missing
// child, or one of another class, leaves its pointer null.
void TTmdObjectTrackItem::FindItemChildren()
{
    FName = ChildAs<TTmdString>(*this, ID_OBJECTNAME);
    FWorldMatrix = ChildAs<TTmdMatrix>(*this, ID_WORLDMATRIX);
    FStaticLocalMatrix = ChildAs<TTmdMatrix>(*this, ID_STATICLOCALMATRIX);
    FXFormObject = nullptr;
}

void TTmdObjectTrackItem::ReadPayload(TStream& stream)
{
    TTmdContainer::ReadPayload(stream);
    FindItemChildren();
}

void TTmdObjectTrack::ReadPayload(TStream& stream)
{
    TTmdContainer::ReadPayload(stream);
    // Children of other classes are skipped, so an item's index can be lower than its position
    // among the children. Object containers derive from the item class and are listed too.
    for (const auto& child : Children())
        if (auto* item = dynamic_cast<TTmdObjectTrackItem*>(child.get()))
            FItems.push_back(item);
    FStartObjectId = ChildAs<TTmdNumber>(*this, ID_STARTOBJECTID);
    FSkin = ChildAs<TTmdObjectContainer>(*this, ID_SKIN);
}

TTmdObjectTrackItem* TTmdObjectTrack::Items(std::int32_t index) const
{
    if (index < 0 || index >= Count())
        throw EListError(index);
    return FItems[static_cast<std::size_t>(index)];
}

// Two words precede the children, so this calls ReadChunks itself instead of the inherited reader
// and must finish with FindItemChildren.
void TTmdObjectContainer::ReadPayload(TStream& stream)
{
    const std::int64_t end = PayloadEnd(stream);
    FMeshRowCount = stream.ReadInt32();
    FReserved = stream.ReadUInt32();
    Children().ReadChunks(stream, end);
    // Tested after the children are read, so an error inside a child surfaces first.
    if (FMeshRowCount < 0)
        throw ERangeError();
    // Only the rows present are stored; the entries beyond them read as none.
    for (const auto& child : Children()) {
        // With 2 rows declared and 3 present, the third is left out; with 4 declared and 3
        // present, MeshRows(3) returns nullptr.
        if (static_cast<std::int32_t>(FMeshRows.size()) >= FMeshRowCount)
            break;
        if (child->Id() == ID_MESHROW)
            if (auto* row = dynamic_cast<TTmdMeshRow*>(child.get()))
                FMeshRows.push_back(row);
    }
    FindItemChildren();
}

TTmdMeshRow* TTmdObjectContainer::MeshRows(std::int32_t index) const
{
    if (index < 0 || index >= FMeshRowCount)
        throw ERangeError();
    return static_cast<std::size_t>(index) < FMeshRows.size()
               ? FMeshRows[static_cast<std::size_t>(index)]
               : nullptr;
}

// ---- Transform block and objects ----

void TTmdXFormBlock::ReadPayload(TStream& stream)
{
    TTmdContainer::ReadPayload(stream);
    FObjects.reserve(static_cast<std::size_t>(Children().Count()));
    for (const auto& child : Children()) {
        auto* object = dynamic_cast<TTmdXFormObject*>(child.get());
        if (!object)
            throw EInvalidCast();
        // CalcMatrices uses this index as the object's slot in its done list, so it must match the
        // position in FObjects.
        object->FIndex = static_cast<std::int32_t>(FObjects.size());
        FObjects.push_back(object);
    }
    // Must wait for the full list, since a parent may come after its child in the file.
    ResolveParents();
}

void TTmdXFormBlock::ResolveParents()
{
    // The parent is the first object, by index, whose Number equals the ParentNumber:
    // one pass collects the first object of each number, so the lookup stays linear.
    std::unordered_map<std::int32_t, TTmdXFormObject*> byNumber;
    byNumber.reserve(FObjects.size());
    // emplace keeps an existing entry, so of two objects numbered 7 the earlier one becomes the
    // parent.
    for (TTmdXFormObject* object : FObjects)
        if (object->Number())
            byNumber.emplace(object->Number()->Value(), object);
    for (TTmdXFormObject* object : FObjects) {
        if (!object->ParentNumber())
            continue;
        const auto found = byNumber.find(object->ParentNumber()->Value());
        // An unmatched parent number is no error; the object simply stays without a parent.
        if (found == byNumber.end())
            continue;
        object->FParentObject = found->second;
        found->second->FChildObjects.push_back(object);
    }
}

TTmdXFormObject* TTmdXFormBlock::Objects(std::int32_t index) const
{
    if (index < 0 || index >= Count())
        throw ERangeError();
    return FObjects[static_cast<std::size_t>(index)];
}

void TTmdXFormObject::ReadPayload(TStream& stream)
{
    TTmdContainer::ReadPayload(stream);
    FNumber = ChildAs<TTmdNumber>(*this, ID_XFORMOBJECT_NUM);
    FParentNumber = ChildAs<TTmdNumber>(*this, ID_XFORMOBJECT_PARENTNUM);
    FParentName = ChildAs<TTmdString>(*this, ID_XFORMOBJECT_PARENTNAME);
    FPositionList = ChildAs<TTmdPositionList>(*this, ID_POSITIONLIST);
    FRotateList = ChildAs<TTmdRotateList>(*this, ID_ROTATELIST);
}

TTmdXFormObject* TTmdXFormObject::ChildObjects(std::int32_t index) const
{
    if (index < 0 || index >= ChildObjectCount())
        throw EListError(index);
    return FChildObjects[static_cast<std::size_t>(index)];
}

// ---- Position, rotation and user data ----

void TTmdPositionList::ReadPayload(TStream& stream)
{
    stream.Skip(16);
    stream.ReadBuffer(&FPosition, 12);
    NegateZ(&FPosition, 0);
}

void TTmdRotateList::ReadPayload(TStream& stream)
{
    // ReadArray checks this count before allocating: 100 keys need 2000 bytes left in the stream.
    const std::int32_t count = stream.ReadInt32();
    stream.Skip(8);
    // The last of five words is held negated.
    tmd_detail::ReadArray(stream, FKeys, count, &tmd_detail::CopyFlippingSigns<5, 0b10000>);
}

void TTmdUserDefineBlock::ReadPayload(TStream& stream)
{
    // The argument is evaluated before the call, so ReadArray starts at the first entry.
    tmd_detail::ReadArray(stream, FEntries, stream.ReadInt32());
}
