#include "TmdChunk.h"

#include "Errors.h"
#include "TmdErrors.h"
#include "TmdGeometry.h"
#include "TmdMaterial.h"
#include "TmdObject.h"
#include "TmdReadObserver.h"
#include "TmdSkin.h"

#include <cstring>

namespace {

// Depth of the ReadChunks calls on this thread; each nested container adds one.
thread_local int GReadDepth = 0;

struct TDepthGuard {
    TDepthGuard() { ++GReadDepth; }
    ~TDepthGuard() { --GReadDepth; }
    TDepthGuard(const TDepthGuard&) = delete;
    TDepthGuard& operator=(const TDepthGuard&) = delete;
};

}  // namespace

TTmdChunkList::~TTmdChunkList() { Clear(); }

TTmdChunk* TTmdChunkList::Items(std::int32_t Index) const
{
    if (Index < 0 || Index >= Count())
        throw EListError(Index);
    return FList[static_cast<std::size_t>(Index)].get();
}

TTmdChunk* TTmdChunkList::Find(std::uint32_t Id) const
{
    for (const auto& chunk : FList)
        if (chunk->Id() == Id)
            return chunk.get();
    return nullptr;
}

void TTmdChunkList::Add(std::unique_ptr<TTmdChunk> Chunk) { FList.push_back(std::move(Chunk)); }

void TTmdChunkList::Delete(std::int32_t Index)
{
    if (Index < 0 || Index >= Count())
        throw EListError(Index);
    FList.erase(FList.begin() + Index);
}

void TTmdChunkList::Clear()
{
    while (!FList.empty())
        FList.pop_back();
}

void TTmdChunkList::ReadChunks(TStream& Stream, std::int64_t EndPos)
{
    TDepthGuard depth;
    while (Stream.Position() < EndPos) {
        if (GReadDepth > MaxDepth)
            throw ENestingTooDeep();
        std::uint8_t header[8];
        Stream.ReadBuffer(header, 8);
        std::uint32_t id;
        std::int32_t size;
        std::memcpy(&id, header, 4);
        std::memcpy(&size, header + 4, 4);
        std::unique_ptr<TTmdChunk> chunk = GetChunkClass(id)->Create(id, size);
        chunk->SetOffset(static_cast<std::uint32_t>(Stream.Position()));
        TTmdReadObserver* observer = CurrentReadObserver();
        if (observer)
            observer->ChunkStarted(id, size, Stream.Position() - 8);
        chunk->ReadPayload(Stream);
        if (observer)
            observer->ChunkFinished();
        FList.push_back(std::move(chunk));
    }
}

TTmdChunkClass TTmdChunkList::GetChunkClass(std::uint32_t Id)
{
    switch (Id) {
    case 0x0005: return ChunkClassOf<TTmdMain>();
    case 0x1000: return ChunkClassOf<TTmdGlobalBlock>();
    case 0x1004: return ChunkClassOf<TTmdGlobalAmbient>();
    case 0x2000: return ChunkClassOf<TTmdObjectBlock>();
    case 0x2100: return ChunkClassOf<TTmdMaterialTrack>();
    case 0x2101: return ChunkClassOf<TTmdMaterial>();
    case 0x3000: return ChunkClassOf<TTmdObjectTrack>();
    case 0x3001: return ChunkClassOf<TTmdNumber>();
    case 0x3100: return ChunkClassOf<TTmdString>();
    case 0x3200: return ChunkClassOf<TTmdMatrix>();
    case 0x3300: return ChunkClassOf<TTmdMatrix>();
    case 0x3400: return ChunkClassOf<TTmdObjectContainer>();
    case 0x3410: return ChunkClassOf<TTmdMeshRow>();
    case 0x3411: return ChunkClassOf<TTmdStandardMesh>();
    case 0x3412: return ChunkClassOf<TTmdCoordList>();
    case 0x3413: return ChunkClassOf<TTmdCoordList>();
    case 0x3414: return ChunkClassOf<TTmdCoordList>();
    case 0x3415: return ChunkClassOf<TTmdFaceList>();
    case 0x3416: return ChunkClassOf<TTmdNumber>();
    case 0x341A: return ChunkClassOf<TTmdRigidSkinTrack>();
    case 0x341B: return ChunkClassOf<TTmdSoftSkinTrack>();
    case 0x3700: return ChunkClassOf<TTmdObjectTrackItem>();
    case 0x3800: return ChunkClassOf<TTmdObjectTrackItem>();
    case 0x3900: return ChunkClassOf<TTmdObjectContainer>();
    case 0x3C00: return ChunkClassOf<TTmdObjectContainer>();
    case 0x6000: return ChunkClassOf<TTmdXFormBlock>();
    case 0x6100: return ChunkClassOf<TTmdXFormObject>();
    case 0x6101: return ChunkClassOf<TTmdNumber>();
    case 0x6102: return ChunkClassOf<TTmdNumber>();
    case 0x6103: return ChunkClassOf<TTmdString>();
    case 0x6201: return ChunkClassOf<TTmdPositionList>();
    case 0x6202: return ChunkClassOf<TTmdRotateList>();
    case 0x7000: return ChunkClassOf<TTmdUserDefineBlock>();
    case 0x8000: return ChunkClassOf<TTmdContainer>();
    case 0x9000: return ChunkClassOf<TTmdContainer>();
    default: return ChunkClassOf<TTmdSkipChunk>();
    }
}

std::int64_t TTmdChunk::PayloadEnd(TStream& Stream) const
{
    return Stream.Position() + FSize - 8;
}

void TTmdContainer::ReadPayload(TStream& Stream)
{
    Children().ReadChunks(Stream, PayloadEnd(Stream));
}

void TTmdSkipChunk::ReadPayload(TStream& Stream)
{
    // A size below 8 would step backwards (or onto its own header, without end): it is
    // taken as an empty payload.
    if (Size() > 8)
        Stream.Seek(Size() - 8, soCurrent);
}
