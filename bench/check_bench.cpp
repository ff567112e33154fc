// Speed of the model check, as ratios measured in one run:
//   check_bench [folder for its files, default the temporary folder]
// The check of the 1,000,000-chunk model against loading it (target: at most 1.5x), in a warm
// loop and in fresh processes; 10,000 small models checked on 1 core and on all cores, in
// process and as velmaro-dump --check in a fresh process (target: it scales with cores).
// Fresh processes also report their peak resident memory. Exit status 1 when a target is missed.
#include "BenchSupport.h"
#include "CheckCommand.h"
#include "ModelCheck.h"
#include "TmdWriter.h"
#include "zeltmdlib.h"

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

namespace fs = std::filesystem;
using bench::Median;
using bench::ReadAgain;
using TClock = bench::Clock;

double Seconds(TClock::time_point since)
{
    return std::chrono::duration<double>(TClock::now() - since).count();
}

void ReadFolderAgain(const std::vector<std::string>& files)
{
    for (const std::string& f : files)
        ReadAgain(f);
}

struct TRun {
    double Seconds = -1;  // -1 when it did not exit 0 or 1
    double PeakMB = 0;    // the child's peak resident memory
};

std::string SelfPath()
{
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, std::size_t(n)) : std::string();
}

// Runs argv in a fresh process bound to cores CPUs (0: all this process may use), output
// thrown away; the wall time from its fork to its exit, and its peak memory.
TRun RunFresh(const std::vector<std::string>& args, unsigned cores)
{
    const bench::TSpawned run =
        bench::Spawn(args, "/dev/null", {.Cores = cores, .DiscardErrors = true});
    if (run.Status < 0 || run.Status > 1)
        return {};
    return {run.Wall, run.MaxResident / (1 << 20)};
}

// The child's part of a fresh-process run: load only, or load and check.
int RunOne(const std::string& mode, const std::string& file)
{
    TTmd tmd;
    if (mode == "load") {
        tmd.LoadFromFile(file);
        return 0;
    }
    const TCheckReport report = CheckModelFile(tmd, file);
    return report.Loaded ? 0 : 1;
}

bool BigModelBench(const std::string& folder)
{
    const std::string file = folder + "/check-bench-chunks.TMD";
    tmdwrite::WriteFile(file, [](tmdwrite::TTmdWriter& w) {
        w.Header();
        tmdwrite::WriteChunkHeavyModel(w, 1000000);
    });
    std::printf("1,000,000-chunk model: %.1f MB\n", double(fs::file_size(file)) / 1e6);

    // Warm: the two alternate, each on a freshly read file.
    std::vector<double> loads, checks, ratios;
    std::size_t findings = 0;
    for (int round = 0; round < 7; ++round) {
        ReadAgain(file);
        auto start = TClock::now();
        {
            TTmd tmd;
            tmd.LoadFromFile(file);
        }
        loads.push_back(Seconds(start));
        ReadAgain(file);
        start = TClock::now();
        {
            TTmd tmd;
            findings = CheckModelFile(tmd, file).Findings.size();
        }
        checks.push_back(Seconds(start));
        ratios.push_back(checks.back() / loads.back());
    }
    std::printf(
        "  warm: load %.1f ms, check (load included) %.1f ms, %zu findings; check/load %.2f (median of per-round ratios)\n",
        Median(loads) * 1e3, Median(checks) * 1e3, findings, Median(ratios));

    // Fresh processes, alternating.
    const std::string self = SelfPath();
    std::vector<double> freshRatios, freshLoads, freshChecks, loadPeaks, checkPeaks;
    for (int round = 0; round < 5; ++round) {
        ReadAgain(file);
        const TRun load = RunFresh({self, "--one", "load", file}, 0);
        ReadAgain(file);
        const TRun check = RunFresh({self, "--one", "check", file}, 0);
        if (load.Seconds <= 0 || check.Seconds <= 0) {
            std::printf("  fresh process failed\n");
            return false;
        }
        freshLoads.push_back(load.Seconds);
        freshChecks.push_back(check.Seconds);
        freshRatios.push_back(check.Seconds / load.Seconds);
        loadPeaks.push_back(load.PeakMB);
        checkPeaks.push_back(check.PeakMB);
    }
    std::printf("  fresh process: load %.1f ms, check %.1f ms; check/load %.2f (target <= 1.5)\n",
                Median(freshLoads) * 1e3, Median(freshChecks) * 1e3, Median(freshRatios));
    std::printf("  fresh process peak memory: load %.1f MB, check %.1f MB\n", Median(loadPeaks),
                Median(checkPeaks));
    fs::remove(file);
    return Median(ratios) <= 1.5 && Median(freshRatios) <= 1.5;
}

bool ManyModelsBench(const std::string& folder)
{
    const fs::path dir = fs::path(folder) / "check-bench-many";
    fs::create_directories(dir);
    std::vector<std::string> files;
    const std::string sample = tmdwrite::ModelBytes(tmdwrite::SampleModel());
    for (int i = 0; i < 10000; ++i) {
        const fs::path path = dir / ("model-" + std::to_string(i) + (i % 2 ? ".TMD" : ".prt"));
        std::FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(sample.data(), 1, sample.size(), f);
        std::fclose(f);
        files.push_back(path.string());
    }
    const unsigned cores = UsableCores();
    std::printf("10,000 small models (%zu bytes each), %u cores usable\n", sample.size(), cores);

    auto inProcess = [&](unsigned threads) {
        ReadFolderAgain(files);
        std::size_t checked = 0;
        const auto start = TClock::now();
        CheckFiles(files, threads, [&](std::size_t, TCheckReport&) { ++checked; });
        return double(checked) / Seconds(start);
    };
    std::vector<double> one, all, speedups;
    for (int round = 0; round < 3; ++round) {
        one.push_back(inProcess(1));
        all.push_back(inProcess(cores));
        speedups.push_back(all.back() / one.back());
    }
    std::printf("  in process: %.0f files/s on 1 core, %.0f files/s on %u cores; speed-up %.2f\n",
                Median(one), Median(all), cores, Median(speedups));

    std::vector<double> freshOne, freshAll, freshSpeedups, peakOne, peakAll;
    for (int round = 0; round < 3; ++round) {
        ReadFolderAgain(files);
        const TRun oneRun = RunFresh({VELMARO_DUMP, "--check", dir.string()}, 1);
        ReadFolderAgain(files);
        const TRun allRun = RunFresh({VELMARO_DUMP, "--check", dir.string()}, 0);
        if (oneRun.Seconds <= 0 || allRun.Seconds <= 0) {
            std::printf("  velmaro-dump --check failed\n");
            return false;
        }
        freshOne.push_back(10000 / oneRun.Seconds);
        freshAll.push_back(10000 / allRun.Seconds);
        freshSpeedups.push_back(oneRun.Seconds / allRun.Seconds);
        peakOne.push_back(oneRun.PeakMB);
        peakAll.push_back(allRun.PeakMB);
    }
    std::printf(
        "  velmaro-dump --check FOLDER, fresh process: %.0f files/s on 1 core, %.0f files/s on all; speed-up %.2f\n",
        Median(freshOne), Median(freshAll), Median(freshSpeedups));
    std::printf("  velmaro-dump --check FOLDER peak memory: %.1f MB on 1 core, %.1f MB on all\n",
                Median(peakOne), Median(peakAll));
    fs::remove_all(dir);
    // Scaling: clearly faster with more cores (the machine is shared, so no fixed factor).
    return cores == 1 || (Median(speedups) > 1.5 && Median(freshSpeedups) > 1.5);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--one") == 0)
        return RunOne(argv[2], argv[3]);
    const std::string folder = argc > 1 ? argv[1] : fs::temp_directory_path().string();
    bench::PrintPeakFloor();
    bool met = BigModelBench(folder);
    met = ManyModelsBench(folder) && met;
    std::printf(met ? "targets met\n" : "a target was missed\n");
    return met ? 0 : 1;
}
