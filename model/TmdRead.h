#pragma once
// Helpers shared by the payload readers.
#include "Errors.h"
#include "Streams.h"
#include "TmdArray.h"
#include "TmdChunk.h"

#include <cstdint>
#include <cstring>
#include <limits>

namespace tmd_detail {

// Before an array is sized from a count in the file: a negative count, or one whose array
// does not fit in a signed 32-bit size, is a range error; one needing more bytes than are
// left in the stream is a read error, raised before anything is allocated.
inline void CheckCount(TStream& Stream, std::int32_t Count, std::int64_t ElementSize)
{
    const std::int64_t bytes = static_cast<std::int64_t>(Count) * ElementSize;
    if (Count < 0 || bytes > std::numeric_limits<std::int32_t>::max())
        throw ERangeError();
    if (bytes > Stream.Size() - Stream.Position())
        throw EReadError();
}

// The payload length Size - 8 of a reader that takes its whole payload: a size below 8 is a
// range error, a payload longer than what is left a read error, both before allocating.
inline std::int64_t WholePayloadLength(TStream& Stream, std::int32_t Size)
{
    const std::int64_t length = static_cast<std::int64_t>(Size) - 8;
    if (length < 0)
        throw ERangeError();
    if (length > Stream.Size() - Stream.Position())
        throw EReadError();
    return length;
}

// Reads Count elements straight into the array; copy (see TStream::ReadBufferWith)
// converts them on the way, or nullptr for none.
template <class T>
void ReadArray(TStream& Stream, TTmdArray<T>& Array, std::int32_t Count, TStream::TCopyFunction Copy = nullptr)
{
    CheckCount(Stream, Count, sizeof(T));
    Array.SetLength(Count);
    const std::int64_t bytes = static_cast<std::int64_t>(Count) * static_cast<std::int64_t>(sizeof(T));
    if (Copy)
        Stream.ReadBufferWith(Array.Data(), bytes, sizeof(T), Copy);
    else
        Stream.ReadBuffer(Array.Data(), bytes);
}

// Copies whole records of Words 32-bit words, flipping the sign bit of the words that Mask
// marks: a float negated, bit for bit. Works in place too.
template <int Words, std::uint32_t Mask>
void CopyFlippingSigns(void* destination, const void* source, std::size_t bytes)
{
    const auto* from = static_cast<const std::uint8_t*>(source);
    auto* to = static_cast<std::uint8_t*>(destination);
    for (std::size_t i = 0; i + 4 * Words <= bytes; i += 4 * Words) {
        std::uint32_t w[Words];
        std::memcpy(w, from + i, sizeof w);
        for (int k = 0; k < Words; ++k)
            if ((Mask >> k) & 1)
                w[k] ^= 0x80000000u;
        std::memcpy(to + i, w, sizeof w);
    }
}

// Coordinates with Z negated, and faces with their second and third corners exchanged:
// the two big lists, copied at the speed of memory.
void CopyNegatingZ(void* destination, const void* source, std::size_t bytes);
void CopySwappingCorners(void* destination, const void* source, std::size_t bytes);

// The first child with that identifier as class T, or nullptr.
template <class T>
T* ChildAs(const TTmdChunk& Parent, std::uint32_t Id)
{
    return dynamic_cast<T*>(Parent.FindChild(Id));
}

}  // namespace tmd_detail
