/*
 * Decodes the value and mesh chunks of a model and converts geometry to a mirrored Z axis while it
 * is copied out of the stream. Coordinates get Z negated; since mirroring one axis reverses a
 * triangle's winding, faces get two corners exchanged to turn it back, so the two conversions must
 * change together. A thread-wide flag makes the list readers step over their contents instead.
 * Mesh chunks read their children first, then keep typed pointers to them.
 */
#include "TmdGeometry.h"

#include "Errors.h"
#include "TmdRead.h"
#include "UConst.h"
#include "TmdSkin.h"

#include <bit>
#include <climits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cstring>
#include <utility>

// One small field fills the tail of the chunk base.
static_assert(sizeof(TTmdNumber) == 32);
static_assert(std::endian::native == std::endian::little, "arrays are read in file byte order");

using tmd_detail::ChildAs;

void NegateZ(TTmdCoord* coords, std::int32_t high)
{
    // The bound is the last index, not the count: four coordinates need high = 3, and an empty
    // array's -1 runs no pass.
    for (std::int32_t i = 0; i <= high; ++i)
        coords[i].Z = -coords[i].Z;
}

namespace tmd_detail {

// Four records (48 bytes, three vectors) at a time; the rest one by one.
void CopyNegatingZ(void* destination, const void* source, std::size_t bytes)
{
    const auto* from = static_cast<const std::uint8_t*>(source);
    auto* to = static_cast<std::uint8_t*>(destination);
    std::size_t i = 0;
#if defined(__SSE2__)
    // Each mask holds sign bits only, so the xor negates a float without touching its other bits.
    // Z is words 2, 5, 8 and 11 of the twelve, which puts it in a different lane of each vector;
    // _mm_set_epi32 takes lane 3 first.
    const __m128i m0 = _mm_set_epi32(0, INT32_MIN, 0, 0);          // word 2
    const __m128i m1 = _mm_set_epi32(0, 0, INT32_MIN, 0);          // word 5
    const __m128i m2 = _mm_set_epi32(INT32_MIN, 0, 0, INT32_MIN);  // words 8 and 11
    for (; i + 48 <= bytes; i += 48) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i + 32));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), _mm_xor_si128(a, m0));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i + 16), _mm_xor_si128(b, m1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i + 32), _mm_xor_si128(c, m2));
    }
#endif
    // Takes what is left after the blocks, or everything without SSE2: of 60 bytes, the loop
    // converts 48 and this the last 12.
    CopyFlippingSigns<3, 0b100>(to + i, from + i, bytes - i);
}

void CopySwappingCorners(void* destination, const void* source, std::size_t bytes)
{
    const auto* from = static_cast<const std::uint8_t*>(source);
    auto* to = static_cast<std::uint8_t*>(destination);
    std::size_t i = 0;
#if defined(__SSE2__)
    // Words a0 b0 c0 a1 | b1 c1 a2 b2 | c2 a3 b3 c3 become a0 c0 b0 a1 | c1 b1 a2 c2 | b2 a3 c3 b3.
    const __m128i last = _mm_set_epi32(-1, 0, 0, 0);
    const __m128i first = _mm_set_epi32(0, 0, 0, -1);
    for (; i + 48 <= bytes; i += 48) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i + 32));
        const __m128i x = _mm_shuffle_epi32(a, _MM_SHUFFLE(3, 1, 2, 0));
        const __m128i y = _mm_shuffle_epi32(b, _MM_SHUFFLE(3, 2, 0, 1));  // c1 b1 a2 b2
        const __m128i z = _mm_shuffle_epi32(c, _MM_SHUFFLE(2, 3, 1, 0));  // c2 a3 c3 b3
        // Face 2 straddles the second and third vectors, so its b and c must cross between them.
        // Both are copied to every lane here, and the masks then put c2 in lane 3 of the second
        // and b2 in lane 0 of the third.
        const __m128i b2 = _mm_shuffle_epi32(y, _MM_SHUFFLE(3, 3, 3, 3));
        const __m128i c2 = _mm_shuffle_epi32(z, _MM_SHUFFLE(0, 0, 0, 0));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), x);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i + 16),
                         _mm_or_si128(_mm_andnot_si128(last, y), _mm_and_si128(last, c2)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i + 32),
                         _mm_or_si128(_mm_andnot_si128(first, z), _mm_and_si128(first, b2)));
    }
#endif
    for (; i + sizeof(TTmdFace) <= bytes; i += sizeof(TTmdFace)) {
        std::int32_t v[3];
        std::memcpy(v, from + i, sizeof v);
        std::swap(v[1], v[2]);
        std::memcpy(to + i, v, sizeof v);
    }
}

}  // namespace tmd_detail

void TTmdNumber::ReadPayload(TStream& stream)
{
    FValue = stream.ReadInt32();
}

void TTmdString::ReadPayload(TStream& stream)
{
    const std::int64_t length = tmd_detail::WholePayloadLength(stream, Size());
    // Sized before the read, so that the bytes land directly in the string's own buffer.
    FText.resize(static_cast<std::size_t>(length));
    stream.ReadBuffer(FText.data(), length);
}

void TTmdMatrix::ReadPayload(TStream& stream)
{
    static_assert(sizeof(TMatrix43) == 48);
    stream.ReadBuffer(FMatrix.data(), 48);
}

namespace {

// Per thread, so a scope on one thread leaves loads on others reading their lists in full.
thread_local bool GListsUnread = false;

// Past count elements, with the checks of reading them.
template <class T> void SkipArray(TStream& stream, std::int32_t count)
{
    tmd_detail::CheckCount(stream, count, sizeof(T));
    // Multiplied in 64 bits: 200,000,000 elements of 12 bytes are 2,400,000,000, past the 32-bit
    // signed range.
    stream.Skip(static_cast<std::int64_t>(count) * static_cast<std::int64_t>(sizeof(T)));
}

}  // namespace

TTmdListsUnreadScope::TTmdListsUnreadScope() : FPrevious(GListsUnread)
{
    GListsUnread = true;
}

TTmdListsUnreadScope::~TTmdListsUnreadScope()
{
    // Restores the saved value rather than false, so that the end of an inner scope leaves an
    // outer one in force.
    GListsUnread = FPrevious;
}

void TTmdCoordList::ReadPayload(TStream& stream)
{
    // The count is taken from the stream on both paths, since the contents start only after it.
    // Normals and texture vertices come through here too, so their third component is negated as
    // well.
    const std::int32_t count = stream.ReadInt32();
    if (GListsUnread)
        SkipArray<TTmdCoord>(stream, count);
    else
        tmd_detail::ReadArray(stream, FCoords, count, &tmd_detail::CopyNegatingZ);
}

void TTmdFaceList::ReadPayload(TStream& stream)
{
    const std::int32_t count = stream.ReadInt32();
    if (GListsUnread)
        SkipArray<TTmdFace>(stream, count);
    else
        tmd_detail::ReadArray(stream, FFaces, count, &tmd_detail::CopySwappingCorners);
}

void TTmdStandardMesh::ReadPayload(TStream& stream)
{
    // Must come first: the lookups below search the children that this call reads. The pointers
    // own nothing, so they hold only as long as those children stay in the list.
    TTmdContainer::ReadPayload(stream);
    FVertexList = ChildAs<TTmdCoordList>(*this, ID_VERTEXLIST);
    FNormalList = ChildAs<TTmdCoordList>(*this, ID_NORMALLIST);
    FTextureVertexList = ChildAs<TTmdCoordList>(*this, ID_TEXTUREVERTEXLIST);
    FFaceList = ChildAs<TTmdFaceList>(*this, ID_FACELIST);
    FMaterialNumber = ChildAs<TTmdNumber>(*this, ID_MATERIALNUMBER);
    FSoftSkinTrack = ChildAs<TTmdSoftSkinTrack>(*this, ID_SOFTSKINTRACK);
    FRigidSkinTrack = ChildAs<TTmdRigidSkinTrack>(*this, ID_RIGIDSKINTRACK);
}

void TTmdMeshRow::ReadPayload(TStream& stream)
{
    TTmdContainer::ReadPayload(stream);
    FStandardMesh = ChildAs<TTmdStandardMesh>(*this, ID_STANDARDMESH);
}
