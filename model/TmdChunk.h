#pragma once
// The chunk framework: the chunk base class, the owning chunk list that reads a run of
// chunks, and the two generic classes (container and skip chunk). The factory's table of
// which class decodes which identifier is TmdChunkFactory.h.
//
// Memory: a run read by ReadChunks lives in one arena that belongs to the outermost list
// it was read into; nested runs are blocks of chunk references inside that arena. Freeing
// the outermost list drops the arena whole, running only the destructors that free more
// than arena memory. Chunks given to Add are owned one by one, as a list always did.
#include "Streams.h"

#include <cstdint>
#include <memory>

class TTmdChunk;
class TTmdChunkArena;

// The class of a chunk, as the factory hands it out: compare with ChunkClassOf<T>().
struct TTmdChunkClassInfo {
    const char* ClassName;
    std::unique_ptr<TTmdChunk> (*Create)(std::uint32_t id, std::int32_t size);
    // Builds the chunk in Bytes bytes of memory (8-aligned) that the caller provides.
    TTmdChunk* (*Emplace)(void* memory, std::uint32_t id, std::int32_t size);
    std::uint32_t Bytes;
    // True when the destructor frees nothing outside the arena, so the arena need not run it.
    bool Plain;
};
using TTmdChunkClass = const TTmdChunkClassInfo*;

// An entry of a list, as range-for hands it out: used like the owning pointer it stands for.
class TTmdChunkRef {
public:
    TTmdChunk* get() const { return FChunk; }
    TTmdChunk* operator->() const { return FChunk; }
    TTmdChunk& operator*() const { return *FChunk; }
    explicit operator bool() const { return FChunk != nullptr; }

private:
    friend class TTmdChunkList;
    friend class TTmdChunkArena;
    TTmdChunk* FChunk;
};

// An ordered list that owns its chunks.
class TTmdChunkList {
public:
    // Runs of chunks nested deeper than this fail the load.
    static constexpr int MaxDepth = 256;

    TTmdChunkList() = default;
    ~TTmdChunkList();
    TTmdChunkList(const TTmdChunkList&) = delete;
    TTmdChunkList& operator=(const TTmdChunkList&) = delete;

    std::int32_t Count() const { return FSlots ? FSlots->Count : 0; }
    // Raises EListError outside 0..Count-1.
    TTmdChunk* Items(std::int32_t index) const;
    // The first chunk with that identifier, or nullptr.
    TTmdChunk* Find(std::uint32_t id) const;
    void Add(std::unique_ptr<TTmdChunk> chunk);
    void Delete(std::int32_t index);
    // Frees the chunks from the last to the first.
    void Clear();

    // Reads chunks and appends them until the position reaches or passes endPos.
    // The end is kept in 64 bits so that an end beyond 2^31 does not wrap.
    void ReadChunks(TStream& stream, std::int64_t endPos);

    // The factory: the class that decodes chunks of this identifier, by the table of
    // TmdChunkFactory.h.
    static TTmdChunkClass GetChunkClass(std::uint32_t id);
    // Has other cores make a big load's memory ready from its first huge block on, whether
    // fresh memory comes slowly or not: for the tests of that path.
    static void SetEagerBlockSupply(bool eager);

    // Range-for over the chunks, in order.
    using const_iterator = const TTmdChunkRef*;
    const_iterator begin() const { return FSlots ? FSlots->Items() : nullptr; }
    const_iterator end() const { return FSlots ? FSlots->Items() + FSlots->Count : nullptr; }

private:
    friend class TTmdChunkArena;

    // A block of references: in an arena (Arena set: the arena owns the chunks, and the list
    // owns the arena when it is the arena's owner) or on the heap (each chunk owned here).
    struct TSlots {
        std::int32_t Count;
        std::int32_t Capacity;
        TTmdChunkArena* Arena;
        TTmdChunkRef* Items() { return reinterpret_cast<TTmdChunkRef*>(this + 1); }
    };
    static_assert(sizeof(TSlots) == 16);

    void ReadRun(TStream& stream, std::int64_t endPos, TTmdChunkArena& arena);
    // Appends count references to the list's block in arena (a new, larger block).
    void AppendInArena(TTmdChunkArena& arena, TTmdChunk* const* chunks, std::int32_t count);
    TTmdChunkArena* Arena() const { return FSlots ? FSlots->Arena : nullptr; }

    TSlots* FSlots = nullptr;
};

class TTmdChunk {
public:
    TTmdChunk(std::uint32_t id, std::int32_t size) : FId(id), FSize(size) {}
    virtual ~TTmdChunk() = default;
    TTmdChunk(const TTmdChunk&) = delete;
    TTmdChunk& operator=(const TTmdChunk&) = delete;

    // Reads the payload; the stream stands at Offset(). It may leave the stream anywhere.
    virtual void ReadPayload(TStream& stream) = 0;

    // The identifier and the size, before the payload.
    static constexpr std::int32_t HeaderSize = 8;

    std::uint32_t Id() const { return FId; }
    // The whole chunk's size as stored, the header included.
    std::int32_t Size() const { return FSize; }
    // File offset of the payload's first byte.
    std::uint32_t Offset() const { return FOffset; }
    // File offset of the header's first byte.
    std::int64_t HeaderOffset() const { return std::int64_t(FOffset) - HeaderSize; }
    // The size less the header; a size below the header's gives an empty payload, as the
    // reader steps over it.
    std::int64_t PayloadSize() const
    {
        return FSize > HeaderSize ? std::int64_t(FSize) - HeaderSize : 0;
    }
    // One past the payload's last byte.
    std::int64_t PayloadEndOffset() const { return std::int64_t(FOffset) + PayloadSize(); }
    const TTmdChunkList& Children() const { return FChildren; }
    TTmdChunkList& Children() { return FChildren; }
    TTmdChunk* FindChild(std::uint32_t id) const { return FChildren.Find(id); }

    void SetOffset(std::uint32_t offset) { FOffset = offset; }

protected:
    // The end of the payload for a reader called at its first byte: position + Size - 8.
    std::int64_t PayloadEnd(TStream& stream) const;

private:
    friend class TTmdChunkArena;

    // First, so that a derived class's first small field fills the tail after FOffset.
    TTmdChunkList FChildren;
    std::uint32_t FId;
    std::int32_t FSize;
    std::uint32_t FOffset = 0;
};

// Classes whose destructor frees nothing but arena memory; every other class's destructor
// runs when its arena goes. Only exact classes count: a subclass must be named on its own.
template <class T> inline constexpr bool IsPlainChunk = false;

template <class T> std::unique_ptr<TTmdChunk> CreateChunkOf(std::uint32_t id, std::int32_t size)
{
    return std::make_unique<T>(id, size);
}

template <class T> TTmdChunk* EmplaceChunkOf(void* memory, std::uint32_t id, std::int32_t size)
{
    return ::new (memory) T(id, size);
}

template <class T>
inline const TTmdChunkClassInfo ChunkClassInfoOf{
    T::ClassName, &CreateChunkOf<T>, &EmplaceChunkOf<T>,
    static_cast<std::uint32_t>((sizeof(T) + 7) & ~std::size_t(7)), IsPlainChunk<T>};

template <class T> constexpr TTmdChunkClass ChunkClassOf()
{
    static_assert(alignof(T) <= 8, "arena memory is 8-aligned");
    return &ChunkClassInfoOf<T>;
}

// The payload is a run of child chunks up to the chunk's end.
class TTmdContainer : public TTmdChunk {
public:
    static constexpr const char* ClassName = "TTmdContainer";
    using TTmdChunk::TTmdChunk;
    void ReadPayload(TStream& stream) override;
};

// The payload is stepped over unread; a size below 8 counts as an empty payload.
class TTmdSkipChunk : public TTmdChunk {
public:
    static constexpr const char* ClassName = "TTmdSkipChunk";
    using TTmdChunk::TTmdChunk;
    void ReadPayload(TStream& stream) override;
};

template <> inline constexpr bool IsPlainChunk<TTmdContainer> = true;
template <> inline constexpr bool IsPlainChunk<TTmdSkipChunk> = true;
