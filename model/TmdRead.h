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
inline void CheckCount(TStream& stream, std::int32_t count, std::int64_t elementSize)
{
    const std::int64_t bytes = static_cast<std::int64_t>(count) * elementSize;
    if (count < 0 || bytes > std::numeric_limits<std::int32_t>::max())
        throw ERangeError();
    if (bytes > stream.Size() - stream.Position())
        throw EReadError();
}

// The payload length Size - 8 of a reader that takes its whole payload: a size below 8 is a
// range error, a payload longer than what is left a read error, both before allocating.
inline std::int64_t WholePayloadLength(TStream& stream, std::int32_t size)
{
    const std::int64_t length = static_cast<std::int64_t>(size) - 8;
    if (length < 0)
        throw ERangeError();
    if (length > stream.Size() - stream.Position())
        throw EReadError();
    return length;
}

// Reads count elements straight into the array; copy (see TStream::ReadBufferWith)
// converts them on the way, or nullptr for none.
template <class T>
void ReadArray(TStream& stream, TTmdArray<T>& array, std::int32_t count,
               TStream::TCopyFunction copy = nullptr)
{
    CheckCount(stream, count, sizeof(T));
    array.SetLength(count);
    const std::int64_t bytes =
        static_cast<std::int64_t>(count) * static_cast<std::int64_t>(sizeof(T));
    if (copy)
        stream.ReadBufferWith(array.Data(), bytes, sizeof(T), copy);
    else
        stream.ReadBuffer(array.Data(), bytes);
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
template <class T> T* ChildAs(const TTmdChunk& parent, std::uint32_t id)
{
    return dynamic_cast<T*>(parent.FindChild(id));
}

}  // namespace tmd_detail
