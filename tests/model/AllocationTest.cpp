// What the reader allocates for small hostile files: counted through the global allocation
// functions, which this binary replaces.
#include "TmdTestUtil.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
thread_local bool GCounting = false;
thread_local std::size_t GAllocated = 0;
thread_local std::size_t GAllocations = 0;
// While counting, the allocation with this number (from 1) fails; 0: none fails.
thread_local std::size_t GFailAt = 0;

bool Fails(std::size_t n)
{
    if (!GCounting)
        return false;
    GAllocated += n;
    return ++GAllocations == GFailAt;
}

void* Allocate(std::size_t n)
{
    if (!Fails(n))
        if (void* p = std::malloc(n ? n : 1))
            return p;
    throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t n)
{
    return Allocate(n);
}
void* operator new[](std::size_t n)
{
    return Allocate(n);
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept
{
    try {
        return Allocate(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept
{
    try {
        return Allocate(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept
{
    if (Fails(n))
        return nullptr;
    return std::aligned_alloc(static_cast<std::size_t>(a), (n + static_cast<std::size_t>(a) - 1) &
                                                               ~(static_cast<std::size_t>(a) - 1));
}
void operator delete(void* p, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}

using namespace tmdtest;
using tmdwrite::TTmdWriter;

namespace {

// Bytes allocated while loading (the stream is filled before counting starts).
std::size_t AllocatedByLoad(const std::string& file, std::string& error)
{
    auto stream = StreamOf(file);
    TTmd tmd;
    GAllocated = 0;
    GAllocations = 0;
    GCounting = true;
    try {
        tmd.LoadFromStream(*stream);
    } catch (const Exception& e) {
        error = e.Message();
    }
    GCounting = false;
    return GAllocated;
}

// A file of about 1 KB: a MAIN holding the hostile chunk, then a skip chunk as padding.
std::string KilobyteFile(const std::function<void(TTmdWriter&)>& chunk)
{
    std::string f = File([&](TTmdWriter& w) {
        w.Begin(5);
        chunk(w);
        w.End();
    });
    if (f.size() + 8 < 1024)
        f += Bytes([&](TTmdWriter& w) { w.Chunk(0x3A00, std::string(1024 - 8 - f.size(), '\0')); });
    return f;
}

}  // namespace

TEST(Allocation, CountingSeesTheReader)
{
    // The counter itself must see the reader's arrays, or the test below proves nothing.
    std::string error;
    const std::vector<tmdwrite::TStoredCoord> coords(60, {1, 2, 3});
    const std::size_t n =
        AllocatedByLoad(KilobyteFile([&](TTmdWriter& w) { w.CoordList(0x3412, coords); }), error);
    EXPECT_EQ(error, "");
    EXPECT_GE(n, 60u * 12u);
}

TEST(Allocation, KilobyteFilesWithHugeCountsAllocateAFewKilobytes)
{
    const struct {
        const char* name;
        std::function<void(TTmdWriter&)> chunk;
    } cases[] = {
        {"vertex count", [](TTmdWriter& w) { w.ChunkHeader(0x3412, 900).I32(0x0AAAAAAA); }},
        {"face count", [](TTmdWriter& w) { w.ChunkHeader(0x3415, 900).I32(100000); }},
        {"soft skin indices", [](TTmdWriter& w) { w.ChunkHeader(0x341B, 900).I32(0x1FFFFFFF); }},
        {"soft skin total",
         [](TTmdWriter& w) { w.ChunkHeader(0x341B, 900).I32(0).I32(0x1FFFFFFF).I32(1); }},
        {"soft skin groups without pairs",
         [](TTmdWriter& w) {
             w.ChunkHeader(0x341B, 900).I32(0).I32(0x1FFFFFFF);
             for (int i = 0; i < 240; ++i)
                 w.I32(0);
         }},
        {"soft skin pair count",
         [](TTmdWriter& w) { w.ChunkHeader(0x341B, 900).I32(0).I32(5).I32(0x0FFFFFFF); }},
        {"rigid skin assignments",
         [](TTmdWriter& w) { w.ChunkHeader(0x341A, 900).I32(0).I32(0x1FFFFFFF); }},
        {"rotate keys", [](TTmdWriter& w) { w.ChunkHeader(0x6202, 900).I32(0x06666666).Zeros(8); }},
        {"user entries", [](TTmdWriter& w) { w.ChunkHeader(0x7000, 900).I32(0x0FFFFFFF); }},
        {"material longer than the file", [](TTmdWriter& w) { w.ChunkHeader(0x2101, INT32_MAX); }},
        {"string longer than the file", [](TTmdWriter& w) { w.ChunkHeader(0x3100, INT32_MAX); }},
        {"mesh row count", [](TTmdWriter& w) { w.Begin(0x3400).I32(INT32_MAX).U32(0).End(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = KilobyteFile(c.chunk);
        ASSERT_LE(file.size(), 1100u);
        std::string error;
        const std::size_t n = AllocatedByLoad(file, error);
        EXPECT_LE(n, 16u * 1024u) << error;
    }
}

TEST(Allocation, EveryFailedAllocationIsOutOfMemoryAndLeaksNothing)
{
    // A model with every kind of chunk and one list big enough for a block of its own.
    auto model = tmdwrite::SampleModel();
    model.Mesh->Vertices.assign(400000, {1, 2, 3});
    const std::string file = tmdwrite::ModelBytes(model);
    std::string error;
    const std::size_t total = (AllocatedByLoad(file, error), GAllocations);
    ASSERT_EQ(error, "");
    // The chunks share blocks; the decoded lists and texts still allocate one by one.
    ASSERT_GT(total, 30u);
    for (std::size_t k = 1; k <= total; ++k) {
        GFailAt = k;
        error.clear();
        AllocatedByLoad(file, error);
        GFailAt = 0;
        ASSERT_EQ(error, "Out of memory") << "allocation " << k << " of " << total;
    }
    // The same through a file, on both paths.
    TTempFile temp("alloc.TMD");
    temp.Write(file);
    for (TZelLoadPath path : {lpMemory, lpFile}) {
        TTmd tmd;
        GAllocations = 0;
        GFailAt = total / 2;
        GCounting = true;
        try {
            tmd.LoadFromFile(temp.Path(), path);
            error.clear();
        } catch (const Exception& e) {
            error = e.Message();
        }
        GCounting = false;
        GFailAt = 0;
        EXPECT_EQ(error, "Out of memory") << path;
    }
}
