// Speed and memory of the model reader as a user meets them: every figure is taken in a
// fresh process (this program started again with --child), with the input read again right
// before it, the two arms of a ratio alternating round by round; the median of the per-round
// ratios is reported, beside a warm loop in one process.
//   reader_bench [folder for its files, default the temporary folder]
// 1. A vertex-heavy model (about 256 MB) on the memory path against one read() of the file
//    into a huge-page block: time, and peak resident memory against the file's size.
// 2. A model of 1,000,000 chunks: time and resident memory per chunk, freeing the tree.
// 3. velmaro-dump --json (and --flat) of that model, per chunk.
// 4. The text dump of 250-deep nests of chunks (8 MB and 40 MB of file): output and peak memory
//    of the process, which stay in proportion to the chunks, not to their depth.
// Exit status 1 when a target is missed.
#include "BenchSupport.h"
#include "Errors.h"
#include "Files.h"
#include "TmdWriter.h"
#include "zeltmdlib.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using bench::Clock;
using bench::Median;
using bench::ReadAgain;
using bench::Seconds;
using bench::StatusBytes;

constexpr int Rounds = 5;
constexpr std::int64_t VertexHeavyBytes = 272'000'000;  // about 256 MiB
constexpr std::int32_t ChunkHeavyCount = 1'000'000;

// Starts the peak-resident count afresh at what is resident now.
void ResetPeak()
{
    if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

// ---- The children: one measurement each, printed as "seconds peak resident freeSeconds" ----

int ChildReadHuge(const std::string& path)
{
    const auto size = static_cast<std::size_t>(FileSizeOf(path));
    constexpr std::size_t Huge = std::size_t(2) << 20;
    const std::size_t length = (size + Huge - 1) & ~(Huge - 1);
    const std::int64_t before = StatusBytes("VmRSS");
    ResetPeak();
    std::size_t done = 0;
    const double s = Seconds([&] {
        auto* map = static_cast<char*>(::mmap(nullptr, length + Huge, PROT_READ | PROT_WRITE,
                                              MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        char* block = reinterpret_cast<char*>((reinterpret_cast<std::uintptr_t>(map) + Huge - 1) &
                                              ~(Huge - 1));
        ::madvise(block, length, MADV_HUGEPAGE);
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        for (ssize_t n = 1; done < size && n > 0; done += static_cast<std::size_t>(n))
            n = ::read(fd, block + done, size - done);
        ::close(fd);
    });
    std::printf("%.9f %lld %lld 0\n", s, static_cast<long long>(StatusBytes("VmHWM") - before),
                static_cast<long long>(StatusBytes("VmRSS") - before));
    return done == size ? 0 : 1;
}

int ChildLoad(const std::string& path, TZelLoadPath how)
{
    auto tmd = std::make_unique<TTmd>();
    const std::int64_t before = StatusBytes("VmRSS");
    ResetPeak();
    const double s = Seconds([&] { tmd->LoadFromFile(path, how); });
    const std::int64_t peak = StatusBytes("VmHWM") - before;
    const std::int64_t resident = StatusBytes("VmRSS") - before;
    const double freeing = Seconds([&] { tmd->Clear(); });
    std::printf("%.9f %lld %lld %.9f\n", s, static_cast<long long>(peak),
                static_cast<long long>(resident), freeing);
    return 0;
}

// The warm loop: the best of Rounds loads in this one process, each after reading the input again.
int ChildWarm(const std::string& path)
{
    TTmd tmd;
    double best = 1e30, bestFree = 1e30;
    for (int r = 0; r < Rounds; ++r) {
        ReadAgain(path);
        best = std::min(best, Seconds([&] { tmd.LoadFromFile(path, lpMemory); }));
        bestFree = std::min(bestFree, Seconds([&] { tmd.Clear(); }));
    }
    std::printf("%.9f 0 0 %.9f\n", best, bestFree);
    return 0;
}

// ---- The parent ----

struct TRun {
    double Seconds = -1;
    double Peak = 0;
    double Resident = 0;
    double Free = 0;
    double MaxResident = 0;  // of the child process, bytes
};

std::string GSelf;

// Runs args with the output read back and parsed (child modes), or written to outFile (the
// dump); the wall time includes starting the process.
TRun Spawn(const std::vector<std::string>& args, bool readBack,
           const std::string& outFile = "/dev/null")
{
    const bench::TSpawned spawned = bench::Spawn(args, readBack ? "" : outFile);
    TRun run;
    if (spawned.Status != 0)
        return run;
    if (!readBack) {
        run.Seconds = spawned.Wall;
        run.MaxResident = spawned.MaxResident;
        return run;
    }
    long long peak = 0, resident = 0;
    if (std::sscanf(spawned.Out.c_str(), "%lf %lld %lld %lf", &run.Seconds, &peak, &resident,
                    &run.Free) != 4)
        run.Seconds = -1;
    run.Peak = static_cast<double>(peak);
    run.Resident = static_cast<double>(resident);
    return run;
}

TRun Child(const char* mode, const std::string& path)
{
    ReadAgain(path);
    const TRun run = Spawn({GSelf, "--child", mode, path}, true);
    if (run.Seconds < 0)
        throw Exception(std::string("child ") + mode + " failed");
    return run;
}

bool GMissed = false;

void Verdict(double value, double target)
{
    const bool met = value <= target;
    GMissed |= !met;
    std::printf("   %s\n", met ? "met" : "MISSED");
}

void VertexHeavy(const std::string& path)
{
    tmdwrite::WriteFile(path, [](tmdwrite::TTmdWriter& w) {
        w.Header();
        tmdwrite::WriteVertexHeavyModel(w, VertexHeavyBytes);
    });
    const auto size = static_cast<double>(FileSizeOf(path));
    std::printf("Vertex-heavy model: %.1f MB (%.1f MiB), %d rounds in fresh processes\n",
                size / 1e6, size / (1 << 20), Rounds);
    std::vector<double> read, memory, file, ratio, fileRatio, peak;
    for (int r = 0; r < Rounds; ++r) {
        const TRun a = Child("read-huge", path);
        const TRun b = Child("load-memory", path);
        const TRun c = Child("load-file", path);
        read.push_back(a.Seconds);
        memory.push_back(b.Seconds);
        file.push_back(c.Seconds);
        ratio.push_back(b.Seconds / a.Seconds);
        fileRatio.push_back(c.Seconds / b.Seconds);
        peak.push_back(b.Peak / size);
    }
    const TRun warm = Child("warm", path);
    std::printf("  one read() into a huge-page block  %8.1f ms (median)\n", Median(read) * 1e3);
    std::printf(
        "  LoadFromFile, memory path          %8.1f ms (median) = %.2fx the read (target <= 1.5x)",
        Median(memory) * 1e3, Median(ratio));
    Verdict(Median(ratio), 1.5);
    std::printf("  peak resident memory while loading  %.2fx the file (target <= 1.1x)",
                Median(peak));
    Verdict(Median(peak), 1.1);
    std::printf("  LoadFromFile, file path            %8.1f ms (median) = %.2fx the memory path\n",
                Median(file) * 1e3, Median(fileRatio));
    std::printf("  warm loop, memory path             %8.1f ms (best of %d in one process)\n",
                warm.Seconds * 1e3, Rounds);
}

void ChunkHeavy(const std::string& path, const std::string& dump)
{
    tmdwrite::WriteFile(path, [](tmdwrite::TTmdWriter& w) {
        w.Header();
        tmdwrite::WriteChunkHeavyModel(w, ChunkHeavyCount);
    });
    std::int64_t chunks = 0;
    {
        TTmd tmd;
        tmd.LoadFromFile(path);
        std::vector<const TTmdChunkList*> lists{&tmd.Chunks()};
        while (!lists.empty()) {
            const TTmdChunkList* list = lists.back();
            lists.pop_back();
            chunks += list->Count();
            for (const auto& c : *list)
                lists.push_back(&c->Children());
        }
    }
    const auto perChunk = [&](double v) { return v / static_cast<double>(chunks); };
    std::printf("Chunk-heavy model: %lld chunks, %.1f MB, %d rounds in fresh processes\n",
                static_cast<long long>(chunks), static_cast<double>(FileSizeOf(path)) / 1e6,
                Rounds);

    std::vector<double> load, resident, freeing, json, toFile, flat;
    const std::string outFile = path + ".json";
    for (int r = 0; r < Rounds; ++r) {
        const TRun run = Child("load-memory", path);
        load.push_back(run.Seconds);
        resident.push_back(run.Resident);
        freeing.push_back(run.Free);
        ReadAgain(path);
        json.push_back(Spawn({dump, "--json", path}, false).Seconds);
        ReadAgain(path);
        std::filesystem::remove(outFile);
        toFile.push_back(Spawn({dump, "--json", path}, false, outFile).Seconds);
        std::filesystem::remove(outFile);
        ReadAgain(path);
        flat.push_back(Spawn({dump, "--json", "--flat", path}, false).Seconds);
    }
    const TRun warm = Child("warm", path);
    std::printf("  LoadFromFile               %8.1f ms = %5.1f ns per chunk (target <= 40)",
                Median(load) * 1e3, perChunk(Median(load) * 1e9));
    Verdict(perChunk(Median(load) * 1e9), 40);
    std::printf("  resident memory of the tree        %5.1f bytes per chunk (target <= 48)",
                perChunk(Median(resident)));
    Verdict(perChunk(Median(resident)), 48);
    std::printf("  freeing the tree           %8.1f ms = %5.1f ns per chunk (target <= 5)",
                Median(freeing) * 1e3, perChunk(Median(freeing) * 1e9));
    Verdict(perChunk(Median(freeing) * 1e9), 5);
    std::printf("  warm loop: load %.1f ns, free %.1f ns per chunk (best of %d in one process)\n",
                perChunk(warm.Seconds * 1e9), perChunk(warm.Free * 1e9), Rounds);
    for (const auto* runs : {&json, &toFile, &flat})
        for (double s : *runs)
            if (s < 0)
                throw Exception("velmaro-dump failed");
    std::printf("  velmaro-dump --json > /dev/null %5.1f ms = %5.1f ns per chunk (target <= 200)",
                Median(json) * 1e3, perChunk(Median(json) * 1e9));
    Verdict(perChunk(Median(json) * 1e9), 200);
    std::printf("    the same into a new file %8.1f ms = %5.1f ns per chunk (target <= 200)",
                Median(toFile) * 1e3, perChunk(Median(toFile) * 1e9));
    Verdict(perChunk(Median(toFile) * 1e9), 200);
    std::printf("  velmaro-dump --json --flat %8.1f ms = %5.1f ns per chunk (to /dev/null)\n",
                Median(flat) * 1e3, perChunk(Median(flat) * 1e9));
}

// The text dump of a model of nests of chunks 250 deep, written into a new file.
void DeepText(const std::string& path, const std::string& dump, int nests)
{
    constexpr int Depth = 250;
    tmdwrite::WriteFile(path, [nests](tmdwrite::TTmdWriter& w) {
        w.Header();
        for (int i = 0; i < nests; ++i)
            tmdwrite::WriteNestingBomb(w, Depth);
    });
    const double chunks = double(nests) * Depth;
    const auto size = static_cast<double>(FileSizeOf(path));
    const std::string outFile = path + ".txt";
    std::vector<double> seconds, out, peak;
    for (int r = 0; r < 3; ++r) {
        std::filesystem::remove(outFile);
        ReadAgain(path);
        const TRun run = Spawn({dump, path}, false, outFile);
        if (run.Seconds < 0)
            throw Exception("velmaro-dump failed");
        seconds.push_back(run.Seconds);
        out.push_back(static_cast<double>(FileSizeOf(outFile)));
        peak.push_back(run.MaxResident);
    }
    std::filesystem::remove(outFile);
    std::printf(
        "  %5.1f MB in: %7.1f ms, %6.1f MB out = %5.1f bytes per chunk, peak memory %5.1f MB = %.1f bytes per "
        "chunk\n",
        size / 1e6, Median(seconds) * 1e3, Median(out) / 1e6, Median(out) / chunks,
        Median(peak) / 1e6, Median(peak) / chunks);
}

}  // namespace

int main(int argc, char** argv)
{
    try {
        if (argc == 4 && std::strcmp(argv[1], "--child") == 0) {
            const std::string mode = argv[2];
            if (mode == "read-huge")
                return ChildReadHuge(argv[3]);
            if (mode == "load-memory")
                return ChildLoad(argv[3], lpMemory);
            if (mode == "load-file")
                return ChildLoad(argv[3], lpFile);
            if (mode == "warm")
                return ChildWarm(argv[3]);
            return 2;
        }
    } catch (const Exception& e) {
        std::fprintf(stderr, "reader_bench: %s\n", e.what());
        return 2;
    }

    GSelf = ApplicationExeName();
    const std::string folder = argc > 1 ? argv[1] : TempFolder();
    const std::string vertexPath = folder + "/reader_bench_vertex.tmd";
    const std::string chunkPath = folder + "/reader_bench_chunks.tmd";
    const std::string deepPath = folder + "/reader_bench_deep.tmd";
    int status = 0;
    try {
        VertexHeavy(vertexPath);
        std::filesystem::remove(vertexPath);
        ChunkHeavy(chunkPath, VELMARO_DUMP);
        std::filesystem::remove(chunkPath);
        std::printf(
            "Text dump of nests of chunks 250 deep, into a new file, median of 3 fresh processes\n");
        bench::PrintPeakFloor();
        DeepText(deepPath, VELMARO_DUMP, 4'000);
        DeepText(deepPath, VELMARO_DUMP, 20'000);
        status = GMissed ? 1 : 0;
    } catch (const Exception& e) {
        std::fprintf(stderr, "reader_bench: %s\n", e.what());
        status = 2;
    }
    std::error_code ec;
    std::filesystem::remove(vertexPath, ec);
    std::filesystem::remove(chunkPath, ec);
    std::filesystem::remove(deepPath, ec);
    std::filesystem::remove(deepPath + ".txt", ec);
    return status;
}
