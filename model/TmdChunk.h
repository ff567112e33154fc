#pragma once
// The chunk framework: the chunk base class, the owning chunk list that reads a run of
// chunks, the factory, and the two generic classes (container and skip chunk).
#include "Streams.h"

#include <cstdint>
#include <memory>
#include <vector>

class TTmdChunk;

// The class of a chunk, as the factory hands it out: compare with ChunkClassOf<T>().
struct TTmdChunkClassInfo {
    const char* ClassName;
    std::unique_ptr<TTmdChunk> (*Create)(std::uint32_t Id, std::int32_t Size);
};
using TTmdChunkClass = const TTmdChunkClassInfo*;

// An ordered list that owns its chunks.
class TTmdChunkList {
public:
    // Runs of chunks nested deeper than this fail the load.
    static constexpr int MaxDepth = 256;

    TTmdChunkList() = default;
    ~TTmdChunkList();
    TTmdChunkList(const TTmdChunkList&) = delete;
    TTmdChunkList& operator=(const TTmdChunkList&) = delete;

    std::int32_t Count() const { return static_cast<std::int32_t>(FList.size()); }
    // Raises EListError outside 0..Count-1.
    TTmdChunk* Items(std::int32_t Index) const;
    // The first chunk with that identifier, or nullptr.
    TTmdChunk* Find(std::uint32_t Id) const;
    void Add(std::unique_ptr<TTmdChunk> Chunk);
    void Delete(std::int32_t Index);
    // Frees the chunks from the last to the first.
    void Clear();

    // Reads chunks and appends them until the position reaches or passes EndPos.
    // The end is kept in 64 bits so that an end beyond 2^31 does not wrap.
    void ReadChunks(TStream& Stream, std::int64_t EndPos);

    // The factory: the class that decodes chunks of this identifier.
    static TTmdChunkClass GetChunkClass(std::uint32_t Id);

    // Range-for over the chunks, in order.
    auto begin() const { return FList.begin(); }
    auto end() const { return FList.end(); }

private:
    std::vector<std::unique_ptr<TTmdChunk>> FList;
};

class TTmdChunk {
public:
    TTmdChunk(std::uint32_t Id, std::int32_t Size) : FId(Id), FSize(Size) {}
    virtual ~TTmdChunk() = default;
    TTmdChunk(const TTmdChunk&) = delete;
    TTmdChunk& operator=(const TTmdChunk&) = delete;

    // Reads the payload; the stream stands at Offset(). It may leave the stream anywhere.
    virtual void ReadPayload(TStream& Stream) = 0;

    std::uint32_t Id() const { return FId; }
    // The whole chunk's size as stored, the 8 header bytes included.
    std::int32_t Size() const { return FSize; }
    // File offset of the payload's first byte.
    std::uint32_t Offset() const { return FOffset; }
    const TTmdChunkList& Children() const { return FChildren; }
    TTmdChunkList& Children() { return FChildren; }
    TTmdChunk* FindChild(std::uint32_t Id) const { return FChildren.Find(Id); }

    void SetOffset(std::uint32_t Offset) { FOffset = Offset; }

protected:
    // The end of the payload for a reader called at its first byte: position + Size - 8.
    std::int64_t PayloadEnd(TStream& Stream) const;

private:
    std::uint32_t FId;
    std::int32_t FSize;
    std::uint32_t FOffset = 0;
    TTmdChunkList FChildren;
};

template <class T>
std::unique_ptr<TTmdChunk> CreateChunkOf(std::uint32_t Id, std::int32_t Size)
{
    return std::make_unique<T>(Id, Size);
}

template <class T>
inline const TTmdChunkClassInfo ChunkClassInfoOf{T::ClassName, &CreateChunkOf<T>};

template <class T>
TTmdChunkClass ChunkClassOf()
{
    return &ChunkClassInfoOf<T>;
}

// The payload is a run of child chunks up to the chunk's end.
class TTmdContainer : public TTmdChunk {
public:
    static constexpr const char* ClassName = "TTmdContainer";
    using TTmdChunk::TTmdChunk;
    void ReadPayload(TStream& Stream) override;
};

// The payload is stepped over unread; a size below 8 counts as an empty payload.
class TTmdSkipChunk : public TTmdChunk {
public:
    static constexpr const char* ClassName = "TTmdSkipChunk";
    using TTmdChunk::TTmdChunk;
    void ReadPayload(TStream& Stream) override;
};
