// The programs' big outputs against the system writing the same bytes, as ratios measured
// round by round in one run, every arm a fresh process with its input read again right before:
//  1. velmaro-dump of 1,000,000 chunks, --json and text, each into a new file: the JSON dump
//     against cat writing its bytes into a new file (target <= 1.5x), the text dump's time per
//     chunk against the JSON dump's (target <= 1x).
//  2. velmaro-export --format obj of a 64 MiB mesh against dd writing the .obj's bytes into a
//     new file (target <= 3x).
//  3. velmaro-dump of the 256 MiB vertex-heavy model against mapping the file and touching
//     each page, on the machine as it is and beside a CPU and memory load of this bench's own
//     on every core it may use (target <= 2x at the median, both); its peak memory against
//     the file (target <= 1.05x).
// Each line gives the median of the per-round ratios and the lowest and highest round.
//   output_bench [--dump PATH] [--export PATH] [folder for its files]
// (--dump and --export measure other builds of the programs, such as an older one.)
// Exit status 1 when a target is missed.
//   output_bench --child map-touch FILE   the floor of 3, in this fresh process
//   output_bench --write chunks|mesh|heavy FILE   one of its models alone, for profiling
#include "BenchSupport.h"
#include "Files.h"
#include "TmdWriter.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using bench::ReadAgain;
using bench::Spread;

constexpr int Rounds = 7;

int ChildMapTouch(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const auto size = static_cast<std::size_t>(FileSizeOf(path));
    if (fd < 0 || size == 0)
        return 1;
    const auto* p = static_cast<const volatile std::uint8_t*>(
        ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0));
    ::close(fd);
    if (p == MAP_FAILED)
        return 1;
    unsigned sum = 0;
    for (std::size_t i = 0; i < size; i += 4096)
        sum += p[i];
    ::munmap(const_cast<std::uint8_t*>(p), size);
    return sum == 1234567 ? 1 : 0;  // never: the touches must not be optimised away
}

bool GMissed = false;

void Verdict(const std::vector<double>& ratios, double target)
{
    const bool met = bench::Median(ratios) <= target;
    GMissed |= !met;
    std::printf("   target <= %.2fx  %s\n", target, met ? "met" : "MISSED");
}

// A fresh process writing into a new file (removed first, outside the time), its input read
// again right before.
bench::TSpawned Run(const std::vector<std::string>& args, const std::string& input,
                    const std::string& outFile)
{
    // Only a regular file is removed: the runs that discard their output name /dev/null.
    if (fs::is_regular_file(fs::symlink_status(outFile)))
        fs::remove(outFile);
    ReadAgain(input);
    const bench::TSpawned run = bench::Spawn(args, outFile, {.DiscardErrors = true});
    if (run.Status < 0)
        throw std::runtime_error("a measured process failed: " + args.front());
    return run;
}

// The models: 1,000,000 chunks, the 64 MiB mesh, the 256 MiB vertex-heavy model.
void WriteModel(const std::string& kind, const std::string& path)
{
    tmdwrite::WriteFile(path, [&](tmdwrite::TTmdWriter& w) {
        w.Header();
        if (kind == "chunks")
            tmdwrite::WriteChunkHeavyModel(w, 1000000);
        else
            tmdwrite::WriteVertexHeavyModel(w, std::int64_t(kind == "mesh" ? 64 : 256) << 20);
    });
}

void Dumps(const fs::path& work, const std::string& dump)
{
    const std::string model = (work / "chunks.TMD").string();
    WriteModel("chunks", model);
    const std::string json = (work / "chunks.json").string(), text = (work / "chunks.txt").string();
    const std::string copy = (work / "copy").string();
    Run({dump, "--json", model}, model, json);
    Run({dump, model}, model, text);
    std::vector<double> jsonRatio, textRatio, jsonNs, textNs, catNs;
    for (int round = 0; round < Rounds; ++round) {
        const double j = Run({dump, "--json", model}, model, copy).Wall;
        const double c = Run({"cat", json}, json, copy).Wall;
        const double t = Run({dump, model}, model, copy).Wall;
        jsonRatio.push_back(j / c);
        textRatio.push_back(t / j);
        jsonNs.push_back(j * 1e3);
        textNs.push_back(t * 1e3);
        catNs.push_back(c * 1e3);
    }
    fs::remove(copy);
    std::printf("velmaro-dump of 1,000,000 chunks into a new file, %d rounds\n", Rounds);
    std::printf("  --json %.1f MB: %.0f ms (cat of its bytes %.0f ms) = %s cat",
                double(fs::file_size(json)) / 1e6, bench::Median(jsonNs), bench::Median(catNs),
                Spread(jsonRatio).c_str());
    Verdict(jsonRatio, 1.5);
    std::printf("  text   %.1f MB: %.0f ms = %s the JSON dump's time per chunk",
                double(fs::file_size(text)) / 1e6, bench::Median(textNs),
                Spread(textRatio).c_str());
    Verdict(textRatio, 1.0);
    fs::remove(model);
    fs::remove(json);
    fs::remove(text);
}

void Obj(const fs::path& work, const std::string& exporter)
{
    const std::string model = (work / "mesh.TMD").string();
    WriteModel("mesh", model);
    const fs::path outDir = work / "obj";
    fs::create_directories(outDir);
    const std::string obj = (outDir / "mesh.obj").string(), copy = (work / "copy.obj").string();
    const std::vector<std::string> args{exporter,    "--quiet",       "--format", "obj",
                                        "--out-dir", outDir.string(), model};
    std::vector<double> ratio, ms, ddMs;
    for (int round = 0; round < Rounds; ++round) {
        fs::remove(obj);
        const double e = Run(args, model, "/dev/null").Wall;
        const double d = Run({"dd", "if=" + obj, "of=" + copy, "bs=1M"}, obj, "/dev/null").Wall;
        ratio.push_back(e / d);
        ms.push_back(e * 1e3);
        ddMs.push_back(d * 1e3);
    }
    std::printf("velmaro-export --format obj, %.0f MiB mesh -> %.1f MB, %d rounds\n",
                double(fs::file_size(model)) / (1 << 20), double(fs::file_size(obj)) / 1e6, Rounds);
    std::printf("  %.0f ms (dd of its bytes %.0f ms) = %s dd", bench::Median(ms),
                bench::Median(ddMs), Spread(ratio).c_str());
    Verdict(ratio, 3.0);
    fs::remove_all(outDir);
    fs::remove(copy);
    fs::remove(model);
}

void VertexHeavyDump(const fs::path& work, const std::string& dump, const std::string& self)
{
    const std::string model = (work / "heavy.TMD").string();
    WriteModel("heavy", model);
    const double size = double(fs::file_size(model));
    std::printf("velmaro-dump of the %.0f MiB vertex-heavy model, %d rounds\n", size / (1 << 20),
                Rounds);
    for (const bool loaded : {false, true}) {
        std::vector<double> ratio, ms, floorMs, peak;
        {
            const unsigned threads = bench::CpuCount();
            std::unique_ptr<bench::TBackgroundLoad> load;
            if (loaded)
                load = std::make_unique<bench::TBackgroundLoad>(threads, 120.0);
            for (int round = 0; round < Rounds; ++round) {
                const bench::TSpawned d = Run({dump, model}, model, "/dev/null");
                const double f =
                    Run({self, "--child", "map-touch", model}, model, "/dev/null").Wall;
                ratio.push_back(d.Wall / f);
                ms.push_back(d.Wall * 1e3);
                floorMs.push_back(f * 1e3);
                peak.push_back(d.MaxResident / size);
            }
        }
        std::printf(
            "  %s: %.0f ms (map+touch %.0f ms) = %s map+touch",
            loaded ? "beside a load of this bench's own on every core" : "the machine as it is",
            bench::Median(ms), bench::Median(floorMs), Spread(ratio).c_str());
        Verdict(ratio, 2.0);
        std::printf("    peak memory %s the file", Spread(peak).c_str());
        Verdict(peak, 1.05);
    }
    fs::remove(model);
}

}  // namespace

int main(int argc, char** argv)
{
    try {
        if (argc == 4 && std::strcmp(argv[1], "--child") == 0 &&
            std::strcmp(argv[2], "map-touch") == 0)
            return ChildMapTouch(argv[3]);
        if (argc == 4 && std::strcmp(argv[1], "--write") == 0) {
            WriteModel(argv[2], argv[3]);
            return 0;
        }
        std::string dump = VELMARO_DUMP, exporter = VELMARO_EXPORT, folder = TempFolder();
        for (int i = 1; i < argc; ++i) {
            if (std::strcmp(argv[i], "--dump") == 0 && i + 1 < argc)
                dump = argv[++i];
            else if (std::strcmp(argv[i], "--export") == 0 && i + 1 < argc)
                exporter = argv[++i];
            else
                folder = argv[i];
        }
        const fs::path work = fs::path(folder) / ("output_bench_" + std::to_string(::getpid()));
        fs::create_directories(work);
        std::printf("cores: %s; load average at the start %.1f\n", bench::CpuSetText().c_str(),
                    bench::LoadAverage());
        Dumps(work, dump);
        Obj(work, exporter);
        VertexHeavyDump(work, dump, fs::canonical("/proc/self/exe").string());
        std::printf("load average at the end %.1f\n", bench::LoadAverage());
        fs::remove_all(work);
        return GMissed ? 1 : 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "output_bench: %s\n", e.what());
        return 2;
    }
}
