#pragma once
// Helpers shared by the payload readers.
#include "Errors.h"
#include "Streams.h"
#include "TmdArray.h"
#include "TmdChunk.h"

#include <cstdint>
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

// Reads Count elements straight into the array, calling Convert on each block while it is
// still in the cache.
template <class T, class F>
void ReadArray(TStream& Stream, TTmdArray<T>& Array, std::int32_t Count, F Convert)
{
    CheckCount(Stream, Count, sizeof(T));
    Array.SetLength(Count);
    constexpr std::int32_t Block = (64 * 1024) / sizeof(T);
    T* p = Array.Data();
    for (std::int32_t done = 0; done < Count;) {
        const std::int32_t n = Count - done < Block ? Count - done : Block;
        Stream.ReadBuffer(p + done, static_cast<std::int64_t>(n) * sizeof(T));
        Convert(p + done, n);
        done += n;
    }
}

template <class T>
void ReadArray(TStream& Stream, TTmdArray<T>& Array, std::int32_t Count)
{
    ReadArray(Stream, Array, Count, [](T*, std::int32_t) {});
}

// The first child with that identifier as class T, or nullptr.
template <class T>
T* ChildAs(const TTmdChunk& Parent, std::uint32_t Id)
{
    return dynamic_cast<T*>(Parent.FindChild(Id));
}

}  // namespace tmd_detail
