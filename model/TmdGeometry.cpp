#include "TmdGeometry.h"

#include "Errors.h"
#include "TmdRead.h"
#include "TmdSkin.h"

#include <bit>
#include <cstring>
#include <utility>

static_assert(std::endian::native == std::endian::little, "arrays are read in file byte order");

using tmd_detail::ChildAs;

void NegateZ(TTmdCoord* Coords, std::int32_t High)
{
    for (std::int32_t i = 0; i <= High; ++i)
        Coords[i].Z = -Coords[i].Z;
}

void TTmdNumber::ReadPayload(TStream& Stream)
{
    FValue = Stream.ReadInt32();
}

void TTmdString::ReadPayload(TStream& Stream)
{
    const std::int64_t length = tmd_detail::WholePayloadLength(Stream, Size());
    FText.resize(static_cast<std::size_t>(length));
    Stream.ReadBuffer(FText.data(), length);
}

void TTmdMatrix::ReadPayload(TStream& Stream)
{
    static_assert(sizeof(TMatrix43) == 48);
    Stream.ReadBuffer(FMatrix.data(), 48);
}

void TTmdCoordList::ReadPayload(TStream& Stream)
{
    const std::int32_t count = Stream.ReadInt32();
    tmd_detail::ReadArray(Stream, FCoords, count,
                          [](TTmdCoord* block, std::int32_t n) { NegateZ(block, n - 1); });
}

void TTmdFaceList::ReadPayload(TStream& Stream)
{
    const std::int32_t count = Stream.ReadInt32();
    tmd_detail::ReadArray(Stream, FFaces, count, [](TTmdFace* block, std::int32_t n) {
        for (std::int32_t i = 0; i < n; ++i)
            std::swap(block[i].Vertex[1], block[i].Vertex[2]);
    });
}

void TTmdStandardMesh::ReadPayload(TStream& Stream)
{
    TTmdContainer::ReadPayload(Stream);
    FVertexList = ChildAs<TTmdCoordList>(*this, 0x3412);
    FNormalList = ChildAs<TTmdCoordList>(*this, 0x3413);
    FTextureVertexList = ChildAs<TTmdCoordList>(*this, 0x3414);
    FFaceList = ChildAs<TTmdFaceList>(*this, 0x3415);
    FMaterialNumber = ChildAs<TTmdNumber>(*this, 0x3416);
    FSoftSkinTrack = ChildAs<TTmdSoftSkinTrack>(*this, 0x341B);
    FRigidSkinTrack = ChildAs<TTmdRigidSkinTrack>(*this, 0x341A);
}

void TTmdMeshRow::ReadPayload(TStream& Stream)
{
    TTmdContainer::ReadPayload(Stream);
    FStandardMesh = ChildAs<TTmdStandardMesh>(*this, 0x3411);
}
