// Speed and memory of the model reader, as ratios measured in one run:
//   reader_bench [folder for its files, default the temporary folder]
// A vertex-heavy model (>= 256 MB) on the memory path against reading the file into memory;
// a chunk-heavy model (>= 1,000,000 chunks): time and heap per chunk; both through the file
// stream against the memory path; velmaro-dump --json on the chunk-heavy model.
// Exit status 1 when a target is missed.
#include "Errors.h"
#include "Files.h"
#include "Streams.h"
#include "TmdWriter.h"
#include "zeltmdlib.h"

#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <new>
#include <string>
#include <vector>

extern char** environ;

// ---- Heap counting: every operator new and delete, by the usable size of the block ----

namespace {

std::int64_t GLiveBytes = 0;
std::int64_t GPeakBytes = 0;

void* Counted(void* p)
{
    if (p) {
        GLiveBytes += static_cast<std::int64_t>(malloc_usable_size(p));
        GPeakBytes = std::max(GPeakBytes, GLiveBytes);
    }
    return p;
}

void Uncount(void* p)
{
    if (p)
        GLiveBytes -= static_cast<std::int64_t>(malloc_usable_size(p));
}

void* Allocate(std::size_t n)
{
    return Counted(std::malloc(n ? n : 1));
}

void* AllocateAligned(std::size_t n, std::align_val_t a)
{
    void* p = nullptr;
    const std::size_t align = std::max(static_cast<std::size_t>(a), sizeof(void*));
    return posix_memalign(&p, align, n ? n : 1) == 0 ? Counted(p) : nullptr;
}

void Release(void* p) noexcept
{
    Uncount(p);
    std::free(p);
}

} // namespace

void* operator new(std::size_t n)
{
    if (void* p = Allocate(n))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
void* operator new(std::size_t n, std::align_val_t a)
{
    if (void* p = AllocateAligned(n, a))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n, std::align_val_t a) { return operator new(n, a); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept { return AllocateAligned(n, a); }
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return AllocateAligned(n, a);
}
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete(void* p, std::align_val_t) noexcept { Release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { Release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { Release(p); }

namespace {

using Clock = std::chrono::steady_clock;

constexpr int Rounds = 5;                                   // the best round counts
constexpr std::int64_t VertexHeavyBytes = 272'000'000;      // above 256 MiB
constexpr std::int32_t ChunkHeavyCount = 1'000'000;

double Seconds(const std::function<void()>& f)
{
    const auto start = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Heap in use by malloc, whoever asked for it: the arena and the mapped blocks.
std::int64_t MallocInUse()
{
    const struct mallinfo2 mi = mallinfo2();
    return static_cast<std::int64_t>(mi.uordblks + mi.hblkhd);
}

std::int64_t CountChunks(const TTmdChunkList& top)
{
    std::int64_t n = 0;
    std::vector<const TTmdChunkList*> lists{&top};
    while (!lists.empty()) {
        const TTmdChunkList* list = lists.back();
        lists.pop_back();
        n += list->Count();
        for (const auto& c : *list)
            lists.push_back(&c->Children());
    }
    return n;
}

bool GMissed = false;

void Verdict(double value, double target)
{
    const bool met = value <= target;
    GMissed |= !met;
    std::printf("   %s\n", met ? "met" : "MISSED");
}

double TimeLoad(const std::string& path, TZelLoadPath how)
{
    auto tmd = std::make_unique<TTmd>();
    const double s = Seconds([&] { tmd->LoadFromFile(path, how); });
    tmd.reset();
    return s;
}

double TimeRead(const std::string& path)
{
    TMemoryStream stream;
    return Seconds([&] { stream.LoadFromFile(path); });
}

// The same with plain read(2) calls into a fresh block, for reference.
double TimeRawRead(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw EFOpenError(path);
    const auto size = static_cast<std::size_t>(FileSizeOf(path));
    const double s = Seconds([&] {
        auto* block = static_cast<char*>(std::malloc(size));
        std::size_t done = 0;
        for (ssize_t n = 1; done < size && n > 0; done += static_cast<std::size_t>(n))
            n = read(fd, block + done, size - done);
        std::free(block);
        if (done != size)
            throw EReadError();
    });
    close(fd);
    return s;
}

// Wall time of velmaro-dump --json FILE with its output thrown away; < 0 when it fails.
double TimeDump(const std::string& dump, const std::string& path)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv{const_cast<char*>(dump.c_str()), const_cast<char*>("--json"),
                            const_cast<char*>(path.c_str()), nullptr};
    pid_t pid = 0;
    int status = -1;
    const auto start = Clock::now();
    const bool started = posix_spawn(&pid, dump.c_str(), &actions, nullptr, argv.data(), environ) == 0;
    if (started)
        waitpid(pid, &status, 0);
    const double s = std::chrono::duration<double>(Clock::now() - start).count();
    posix_spawn_file_actions_destroy(&actions);
    return started && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? s : -1;
}

void VertexHeavy(const std::string& path)
{
    tmdwrite::WriteFile(path, [](tmdwrite::TTmdWriter& w) {
        w.Header();
        tmdwrite::WriteVertexHeavyModel(w, VertexHeavyBytes);
    });
    const auto size = static_cast<double>(FileSizeOf(path));
    std::printf("Vertex-heavy model: %.1f MB (%.1f MiB)\n", size / 1e6, size / (1 << 20));

    std::vector<double> best(4, 1e30);
    for (int r = 0; r < Rounds; ++r) {
        best[0] = std::min(best[0], TimeRead(path));
        best[1] = std::min(best[1], TimeLoad(path, lpMemory));
        best[2] = std::min(best[2], TimeLoad(path, lpFile));
        best[3] = std::min(best[3], TimeRawRead(path));
    }
    std::printf("  read into a memory stream     %8.1f ms  (%.2f GB/s)\n", best[0] * 1e3, size / best[0] / 1e9);
    std::printf("  read(2) into a fresh block    %8.1f ms  (%.2f GB/s), for reference\n", best[3] * 1e3,
                size / best[3] / 1e9);
    std::printf("  LoadFromFile, memory stream   %8.1f ms  = %.2fx the read (target <= 1.5x)", best[1] * 1e3,
                best[1] / best[0]);
    Verdict(best[1] / best[0], 1.5);
    std::printf("                                 = %.2fx the plain read(2), for reference\n", best[1] / best[3]);
    std::printf("  LoadFromFile, file stream     %8.1f ms  = %.2fx the memory path (target <= 2x)", best[2] * 1e3,
                best[2] / best[1]);
    Verdict(best[2] / best[1], 2.0);
}

void ChunkHeavy(const std::string& path)
{
    tmdwrite::WriteFile(path, [](tmdwrite::TTmdWriter& w) {
        w.Header();
        tmdwrite::WriteChunkHeavyModel(w, ChunkHeavyCount);
    });
    const auto size = static_cast<double>(FileSizeOf(path));

    // Heap: what the loaded tree keeps, by both counts, and the peak while loading.
    std::int64_t chunks = 0, keptNew = 0, keptMalloc = 0, peakNew = 0;
    {
        malloc_trim(0);
        const std::int64_t newBefore = GLiveBytes, mallocBefore = MallocInUse();
        GPeakBytes = GLiveBytes;
        TTmd tmd;
        tmd.LoadFromFile(path, lpMemory);
        keptNew = GLiveBytes - newBefore;
        keptMalloc = MallocInUse() - mallocBefore;
        peakNew = GPeakBytes - newBefore;
        chunks = CountChunks(tmd.Chunks());
    }
    const auto perChunk = [&](double v) { return v / static_cast<double>(chunks); };
    std::printf("Chunk-heavy model: %lld chunks, %.1f MB\n", static_cast<long long>(chunks), size / 1e6);

    std::vector<double> best(3, 1e30);
    for (int r = 0; r < Rounds; ++r) {
        best[0] = std::min(best[0], TimeRead(path));
        best[1] = std::min(best[1], TimeLoad(path, lpMemory));
        best[2] = std::min(best[2], TimeLoad(path, lpFile));
    }
    std::printf("  read into a memory stream     %8.1f ms\n", best[0] * 1e3);
    std::printf("  LoadFromFile, memory stream   %8.1f ms  = %.1f ns per chunk (target <= 150)", best[1] * 1e3,
                perChunk(best[1] * 1e9));
    Verdict(perChunk(best[1] * 1e9), 150);
    std::printf("  heap kept by the tree          %.1f bytes per chunk from malloc (target <= 128)",
                perChunk(static_cast<double>(keptMalloc)));
    Verdict(perChunk(static_cast<double>(keptMalloc)), 128);
    std::printf("                                 %.1f bytes per chunk by operator new; peak while loading %.1f\n",
                perChunk(static_cast<double>(keptNew)), perChunk(static_cast<double>(peakNew)));
    std::printf("  LoadFromFile, file stream     %8.1f ms  = %.2fx the memory path (target <= 2x)", best[2] * 1e3,
                best[2] / best[1]);
    Verdict(best[2] / best[1], 2.0);

#ifdef VELMARO_DUMP
    double dump = 1e30;
    for (int r = 0; r < 3 && dump >= 0; ++r) {
        const double s = TimeDump(VELMARO_DUMP, path);
        dump = s < 0 ? s : std::min(dump, s);
    }
    if (dump < 0) {
        std::printf("  velmaro-dump --json failed\n");
        GMissed = true;
    } else {
        std::printf("  velmaro-dump --json           %8.1f ms  = %.3f us per chunk (target <= 1)", dump * 1e3,
                    perChunk(dump * 1e6));
        Verdict(perChunk(dump * 1e6), 1.0);
    }
#else
    std::printf("  velmaro-dump not built: no figure\n");
#endif
}

} // namespace

int main(int argc, char** argv)
{
    const std::string folder = argc > 1 ? argv[1] : TempFolder();
    const std::string vertexPath = folder + "/reader_bench_vertex.tmd";
    const std::string chunkPath = folder + "/reader_bench_chunks.tmd";
    int status = 0;
    try {
        std::printf("Best of %d rounds; the file is in the page cache after it is written.\n", Rounds);
        VertexHeavy(vertexPath);
        std::filesystem::remove(vertexPath);
        ChunkHeavy(chunkPath);
        status = GMissed ? 1 : 0;
    } catch (const Exception& e) {
        std::fprintf(stderr, "reader_bench: %s\n", e.what());
        status = 2;
    }
    std::error_code ec;
    std::filesystem::remove(vertexPath, ec);
    std::filesystem::remove(chunkPath, ec);
    return status;
}
