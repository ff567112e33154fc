#include "TmdChunk.h"

#include "Cores.h"
#include "Errors.h"
#include "TmdErrors.h"
#include "TmdReadObserver.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <sys/mman.h>
#include <sys/resource.h>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

// The chunk base is 28 bytes of data, so that a chunk with one small field takes 32
// (TTmdNumber, for one).
static_assert(sizeof(TTmdSkipChunk) == 32);

namespace {

constexpr std::size_t HugePage = std::size_t(2) << 20;
std::atomic<bool> GEagerBlockSupply{false};

// One huge page of fresh memory, exactly: millions of small chunks fill it front to back,
// with one page fault instead of 512.
void* MapHugeBlock()
{
    void* p =
        ::mmap(nullptr, 2 * HugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return nullptr;
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t aligned = (at + HugePage - 1) & ~(HugePage - 1);
    if (aligned > at)
        ::munmap(p, aligned - at);
    if (aligned + HugePage < at + 2 * HugePage)
        ::munmap(reinterpret_cast<void*>(aligned + HugePage),
                 at + 2 * HugePage - (aligned + HugePage));
    ::madvise(reinterpret_cast<void*>(aligned), HugePage, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(aligned);
}

// Whether the process's address space or data are capped.
bool MemoryLimited()
{
    for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
        struct rlimit limit {};
        if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur != RLIM_INFINITY)
            return true;
    }
    return false;
}

// Huge blocks faulted in on other cores ahead of a big load's need. Where the host of a
// virtual machine has taken freed memory back, the first touch of a huge page costs
// milliseconds, and several cores take them several times as fast as the reading thread
// alone (44 MB: 17-28 ms on four threads against 91-134 ms on one).
class TBlockSupply {
public:
    TBlockSupply()
    {
        FReady.reserve(Ahead);  // so that a helper never allocates, and so never throws
        const std::size_t workers = std::min<std::size_t>(Workers, UsableCores() - 1);
        for (std::size_t i = 0; i < workers; ++i) {
            try {
                FWorkers.emplace_back([this] { Work(); });
            } catch (const std::system_error&) {
                break;  // no thread to be had: fewer helpers
            }
        }
    }
    ~TBlockSupply()
    {
        {
            const std::lock_guard hold(FLock);
            FStop = true;
        }
        FChanged.notify_all();
        FWorkers.clear();  // joins
        for (void* block : FReady)
            ::munmap(block, HugePage);
    }
    TBlockSupply(const TBlockSupply&) = delete;
    TBlockSupply& operator=(const TBlockSupply&) = delete;

    // A block made ready, or nullptr; with wait, one being made is waited for.
    void* Take(bool wait)
    {
        std::unique_lock hold(FLock);
        if (wait)
            FChanged.wait(hold, [this] { return !FReady.empty() || FMaking == 0; });
        if (FReady.empty())
            return nullptr;
        void* block = FReady.back();
        FReady.pop_back();
        FChanged.notify_all();
        return block;
    }

private:
    static constexpr std::size_t Workers = 3;
    // Blocks ready or being made at once: what a load that ends now leaves unused.
    static constexpr std::size_t Ahead = 3;

    void Work()
    {
        std::unique_lock hold(FLock);
        for (;;) {
            FChanged.wait(hold, [this] { return FStop || FReady.size() + FMaking < Ahead; });
            if (FStop)
                return;
            ++FMaking;
            hold.unlock();
            auto* block = static_cast<volatile std::uint8_t*>(MapHugeBlock());
            for (std::size_t at = 0; block && at < HugePage; at += 4096)
                block[at] = 0;
            hold.lock();
            --FMaking;
            if (block)
                FReady.push_back(const_cast<std::uint8_t*>(block));
            else
                FStop = true;  // no more memory to be had: the reading thread meets that itself
            FChanged.notify_all();
        }
    }

    std::mutex FLock;
    std::condition_variable FChanged;
    std::vector<void*> FReady;
    std::size_t FMaking = 0;
    bool FStop = false;
    std::vector<std::jthread> FWorkers;
};

}  // namespace

// Memory of one load's chunks and of their nested lists, handed out front to back from
// blocks that grow to huge-page size.
class TTmdChunkArena {
public:
    explicit TTmdChunkArena(const TTmdChunkList* owner) : FOwner(owner) {}
    // Runs the destructors that matter (last made, first run), then frees the blocks.
    ~TTmdChunkArena();
    TTmdChunkArena(const TTmdChunkArena&) = delete;
    TTmdChunkArena& operator=(const TTmdChunkArena&) = delete;

    const TTmdChunkList* Owner() const { return FOwner; }

    // bytes of 8-aligned memory; raises EOutOfMemory.
    void* Allocate(std::size_t bytes)
    {
        bytes = (bytes + 7) & ~std::size_t(7);
        if (static_cast<std::size_t>(FEnd - FNext) < bytes)
            return AllocateSlow(bytes);
        void* p = FNext;
        FNext += bytes;
        return p;
    }

    // A chunk of that class, its child list bound to this arena.
    TTmdChunk* NewChunk(TTmdChunkClass cls, std::uint32_t id, std::int32_t size)
    {
        if (!cls->Plain)
            FOwned.push_back({nullptr, false});
        TTmdChunk* chunk = cls->Emplace(Allocate(cls->Bytes), id, size);
        chunk->FChildren.FSlots = &FEmpty;
        if (!cls->Plain)
            FOwned.back().Chunk = chunk;
        return chunk;
    }

    // Takes a chunk made on the heap: deleted when the arena goes.
    void Adopt(std::unique_ptr<TTmdChunk> chunk)
    {
        FOwned.push_back({nullptr, true});
        FOwned.back().Chunk = chunk.release();
    }

    TTmdChunkList::TSlots* Empty() { return &FEmpty; }
    // Room for count more owned chunks, so that Adopt cannot fail.
    void ReserveOwned(std::size_t count) { FOwned.reserve(FOwned.size() + count); }

    // The load is over: no more blocks are made ready, and those left unused are let go.
    void StopSupply() { FSupply.reset(); }

    // While a run is read: the finished chunks of every open run, innermost last.
    std::vector<TTmdChunk*> Pending;
    int Depth = 0;

private:
    struct TOwned {
        TTmdChunk* Chunk;
        bool Heap;
    };

    static constexpr std::size_t FirstBlock = 4096;
    // A first touch of a huge block this slow has other cores make the next ones ready.
    static constexpr std::chrono::microseconds SlowFault{1000};

    void* AllocateSlow(std::size_t bytes);
    void* TakeHugeBlock();

    const TTmdChunkList* FOwner;
    std::uint8_t* FNext = nullptr;
    std::uint8_t* FEnd = nullptr;
    std::size_t FNextBlock = FirstBlock;
    // Each block with whether it is a mapped huge page.
    std::vector<std::pair<void*, bool>> FBlocks;
    std::vector<TOwned> FOwned;
    TTmdChunkList::TSlots FEmpty{0, 0, this};
    std::unique_ptr<TBlockSupply> FSupply;
};

void* TTmdChunkArena::TakeHugeBlock()
{
    if (FSupply)
        if (void* p = FSupply->Take(false))
            return p;
    void* p = MapHugeBlock();
    // Short of address space: the blocks being made hold some of it.
    if (!p && FSupply)
        return FSupply->Take(true);
    if (!p || FSupply || Depth == 0)
        return p;
    // Where fresh memory comes at once (50-100 us a huge page), other cores would only take
    // the reading thread's cache away; where it comes slowly, they make the next ones ready.
    // Not under a memory limit: their stacks and blocks would take room a load may need.
    if (MemoryLimited())
        return p;
    const auto start = std::chrono::steady_clock::now();
    *static_cast<volatile std::uint8_t*>(p) = 0;
    if (GEagerBlockSupply.load(std::memory_order_relaxed) ||
        std::chrono::steady_clock::now() - start > SlowFault) {
        try {
            FSupply = std::make_unique<TBlockSupply>();
        } catch (const std::exception&) {
            // Without helpers the reading thread takes every block itself.
        }
    }
    return p;
}

void* TTmdChunkArena::AllocateSlow(std::size_t bytes)
{
    if (FBlocks.size() == FBlocks.capacity())
        FBlocks.reserve(FBlocks.size() * 2 + 8);
    if (bytes > HugePage / 4) {
        // A big list gets a block of its own; the current block goes on being filled.
        void* p = ::operator new(bytes, std::nothrow);
        if (!p)
            throw EOutOfMemory();
        FBlocks.emplace_back(p, false);
        return p;
    }
    while (FNextBlock < bytes)
        FNextBlock *= 2;
    const std::size_t size = FNextBlock;
    const bool huge = size >= HugePage;
    void* p = huge ? TakeHugeBlock() : ::operator new(size, std::nothrow);
    if (!p)
        throw EOutOfMemory();
    FBlocks.emplace_back(p, huge);
    if (!huge)
        FNextBlock *= 2;
    FNext = static_cast<std::uint8_t*>(p) + bytes;
    FEnd = static_cast<std::uint8_t*>(p) + size;
    return p;
}

TTmdChunkArena::~TTmdChunkArena()
{
    StopSupply();
    for (auto it = FOwned.rbegin(); it != FOwned.rend(); ++it) {
        if (!it->Chunk)
            continue;
        if (it->Heap)
            delete it->Chunk;
        else
            it->Chunk->~TTmdChunk();
    }
    for (const auto& [block, huge] : FBlocks) {
        if (huge)
            ::munmap(block, HugePage);
        else
            ::operator delete(block);
    }
}

// ---- TTmdChunkList ----

void TTmdChunkList::SetEagerBlockSupply(bool eager)
{
    GEagerBlockSupply = eager;
}

TTmdChunkList::~TTmdChunkList()
{
    Clear();
}

TTmdChunk* TTmdChunkList::Items(std::int32_t index) const
{
    if (index < 0 || index >= Count())
        throw EListError(index);
    return FSlots->Items()[index].FChunk;
}

TTmdChunk* TTmdChunkList::Find(std::uint32_t id) const
{
    for (const TTmdChunkRef& chunk : *this)
        if (chunk->Id() == id)
            return chunk.get();
    return nullptr;
}

void TTmdChunkList::Add(std::unique_ptr<TTmdChunk> chunk)
{
    if (TTmdChunkArena* arena = Arena()) {
        TTmdChunk* added = chunk.get();
        arena->Adopt(std::move(chunk));
        AppendInArena(*arena, &added, 1);
        return;
    }
    const std::int32_t count = Count();
    if (!FSlots || count == FSlots->Capacity) {
        const std::int32_t capacity = std::max(8, count * 2);
        auto* grown = static_cast<TSlots*>(::operator new(
            sizeof(TSlots) + sizeof(TTmdChunkRef) * static_cast<std::size_t>(capacity)));
        *grown = {count, capacity, nullptr};
        if (FSlots) {
            std::memcpy(grown->Items(), FSlots->Items(),
                        sizeof(TTmdChunkRef) * static_cast<std::size_t>(count));
            ::operator delete(FSlots);
        }
        FSlots = grown;
    }
    FSlots->Items()[count].FChunk = chunk.release();
    ++FSlots->Count;
}

void TTmdChunkList::Delete(std::int32_t index)
{
    if (index < 0 || index >= Count())
        throw EListError(index);
    TTmdChunkRef* items = FSlots->Items();
    // In an arena the chunk goes with the arena; a list of its own frees it now.
    TTmdChunk* chunk = items[index].FChunk;
    std::memmove(items + index, items + index + 1,
                 sizeof(TTmdChunkRef) * static_cast<std::size_t>(FSlots->Count - index - 1));
    --FSlots->Count;
    if (!FSlots->Arena)
        delete chunk;
}

void TTmdChunkList::Clear()
{
    if (!FSlots)
        return;
    if (TTmdChunkArena* arena = FSlots->Arena) {
        if (arena->Owner() == this) {
            FSlots = nullptr;
            delete arena;
        } else {
            // The chunks stay the arena's until its owner frees it.
            FSlots = arena->Empty();
        }
        return;
    }
    while (FSlots->Count > 0) {
        --FSlots->Count;
        delete FSlots->Items()[FSlots->Count].FChunk;
    }
    ::operator delete(FSlots);
    FSlots = nullptr;
}

void TTmdChunkList::AppendInArena(TTmdChunkArena& arena, TTmdChunk* const* chunks,
                                  std::int32_t count)
{
    if (count == 0)
        return;
    const std::int32_t old = this->Count();
    const std::int32_t total = old + count;
    auto* block = static_cast<TSlots*>(
        arena.Allocate(sizeof(TSlots) + sizeof(TTmdChunkRef) * static_cast<std::size_t>(total)));
    *block = {total, total, &arena};
    if (old > 0)
        std::memcpy(block->Items(), FSlots->Items(),
                    sizeof(TTmdChunkRef) * static_cast<std::size_t>(old));
    for (std::int32_t i = 0; i < count; ++i)
        block->Items()[old + i].FChunk = chunks[i];
    FSlots = block;
}

void TTmdChunkList::ReadChunks(TStream& stream, std::int64_t endPos)
{
    if (TTmdChunkArena* arena = Arena()) {
        ReadRun(stream, endPos, *arena);
        return;
    }
    // The outermost run of a load: this list owns the arena, which takes over the chunks
    // the list held before.
    auto arena = std::make_unique<TTmdChunkArena>(this);
    const std::int32_t count = Count();
    TSlots* block = arena->Empty();
    if (count > 0) {
        arena->ReserveOwned(static_cast<std::size_t>(count));
        block = static_cast<TSlots*>(arena->Allocate(
            sizeof(TSlots) + sizeof(TTmdChunkRef) * static_cast<std::size_t>(count)));
        *block = {count, count, arena.get()};
        std::memcpy(block->Items(), FSlots->Items(),
                    sizeof(TTmdChunkRef) * static_cast<std::size_t>(count));
        for (const TTmdChunkRef& chunk : *this)
            arena->Adopt(std::unique_ptr<TTmdChunk>(chunk.get()));
    }
    ::operator delete(FSlots);
    FSlots = block;
    ReadRun(stream, endPos, *arena.release());
}

void TTmdChunkList::ReadRun(TStream& stream, std::int64_t endPos, TTmdChunkArena& arena)
{
    std::vector<TTmdChunk*>& pending = arena.Pending;
    const std::size_t base = pending.size();
    // Every open run keeps what it read, also when a chunk fails.
    const auto keep = [&] {
        AppendInArena(arena, pending.data() + base,
                      static_cast<std::int32_t>(pending.size() - base));
        pending.resize(base);
    };
    // Set for a whole load, so looked up once per run.
    TTmdReadObserver* observer = CurrentReadObserver();
    ++arena.Depth;
    try {
        for (std::int64_t position; (position = stream.Position()) < endPos;) {
            if (arena.Depth > MaxDepth)
                throw ENestingTooDeep();
            std::uint8_t header[8];
            stream.ReadBuffer(header, 8);
            std::uint32_t id;
            std::int32_t size;
            std::memcpy(&id, header, 4);
            std::memcpy(&size, header + 4, 4);
            TTmdChunk* chunk = arena.NewChunk(GetChunkClass(id), id, size);
            // The header's 8 bytes were read whole, so the payload starts right after them.
            chunk->SetOffset(static_cast<std::uint32_t>(position + 8));
            if (observer)
                observer->ChunkStarted(id, size, position);
            chunk->ReadPayload(stream);
            if (observer)
                observer->ChunkFinished();
            pending.push_back(chunk);
        }
        keep();
    } catch (...) {
        if (--arena.Depth == 0)
            arena.StopSupply();
        try {
            keep();
        } catch (...) {
            // No memory for the list: its chunks stay the arena's, unlisted.
            pending.resize(base);
        }
        throw;
    }
    if (--arena.Depth == 0)
        arena.StopSupply();
}

std::int64_t TTmdChunk::PayloadEnd(TStream& stream) const
{
    return stream.Position() + FSize - 8;
}

void TTmdContainer::ReadPayload(TStream& stream)
{
    Children().ReadChunks(stream, PayloadEnd(stream));
}

void TTmdSkipChunk::ReadPayload(TStream& stream)
{
    // A size below 8 would step backwards (or onto its own header, without end): it is
    // taken as an empty payload.
    if (Size() > 8)
        stream.Skip(Size() - 8);
}
