// Speed and memory of the import, in fresh processes:
//   import_bench [folder for its files, default the temporary folder]
// The 256 MB vertex-heavy model is exported to .glb with velmaro-export; then velmaro-import
// puts that .glb back onto the model (nothing changed: every list keeps the base's bytes), and
// a copy of it with every vertex moved (the vertex list written anew, the new model checked).
// Targets, for the .glb as exported: the import takes at most the time velmaro-export takes
// for the same model, and its peak resident memory is at most 1.2 x the sizes of the model and
// the .glb together. The moved copy's figures are printed beside them.
// Each figure is the median of 5 runs, each input read again right before it; the spread is
// the lowest and highest of the 5. Beside them, the peak of a process that loads the model and
// reads the .glb with tinygltf, for what a reader on tinygltf would hold at the least.
// Exit status 1 when a target is missed. Child mode: import_bench --child tinygltf MODEL GLB.
#include "BenchSupport.h"
#include "Errors.h"
#include "Files.h"
#include "TmdWriter.h"
#include "zeltmdlib.h"

#include <tiny_gltf.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using json = nlohmann::json;
using bench::Median;
using bench::ReadAgain;

namespace {

struct TFigures {
    std::vector<double> Wall, Peak;

    void Add(const bench::TSpawned& run)
    {
        Wall.push_back(run.Wall);
        Peak.push_back(run.MaxResident / (1 << 20));
    }
    std::string Text() const
    {
        char line[160];
        std::snprintf(line, sizeof line, "%.3f s (%.3f-%.3f), peak %.0f MiB (%.0f-%.0f)",
                      Median(Wall), *std::min_element(Wall.begin(), Wall.end()),
                      *std::max_element(Wall.begin(), Wall.end()), Median(Peak),
                      *std::min_element(Peak.begin(), Peak.end()),
                      *std::max_element(Peak.begin(), Peak.end()));
        return line;
    }
};

bench::TSpawned Run(const std::vector<std::string>& args)
{
    const bench::TSpawned run = bench::Spawn(args, "", {.Cores = 0, .DiscardErrors = true});
    if (run.Status != 0)
        throw Exception(args[0] + " failed");
    return run;
}

// A copy of the .glb with 1 added to every vertex's x.
void WriteMoved(const std::string& from, const std::string& to)
{
    std::ifstream in(from, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::uint32_t length;
    std::memcpy(&length, bytes.data() + 12, 4);
    const json doc = json::parse(bytes.substr(20, length));
    const int accessor = doc["meshes"][0]["primitives"][0]["attributes"]["POSITION"];
    const json& view = doc["bufferViews"][doc["accessors"][accessor]["bufferView"].get<int>()];
    char* data = bytes.data() + 28 + length + view.value("byteOffset", std::size_t(0));
    const std::size_t count = doc["accessors"][accessor]["count"];
    for (std::size_t i = 0; i < count; ++i) {
        float x;
        std::memcpy(&x, data + i * 12, 4);
        x += 1.0f;
        std::memcpy(data + i * 12, &x, 4);
    }
    std::ofstream(to, std::ios::binary) << bytes;
}

// The model loaded, then the .glb read by tinygltf (images not decoded).
int ChildTinyGltf(const std::string& model, const std::string& glb)
{
    TTmd tmd;
    tmd.LoadFromFile(model);
    tinygltf::TinyGLTF loader;
    loader.SetImageLoader([](tinygltf::Image*, int, std::string*, std::string*, int, int,
                             const unsigned char*, int, void*) { return true; },
                          nullptr);
    tinygltf::Model m;
    std::string error, warning;
    return loader.LoadBinaryFromFile(&m, &error, &warning, glb) ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv)
{
    try {
        if (argc == 5 && std::string(argv[1]) == "--child" && std::string(argv[2]) == "tinygltf")
            return ChildTinyGltf(argv[3], argv[4]);
        const std::string folder = argc > 1 ? argv[1] : TempFolder();
        const fs::path work = fs::path(folder) / ("import_bench_" + std::to_string(::getpid()));
        fs::create_directories(work);
        bench::PrintPeakFloor();

        const std::string heavy = (work / "heavy.TMD").string();
        tmdwrite::WriteFile(heavy, [](tmdwrite::TTmdWriter& w) {
            w.Header();
            tmdwrite::WriteVertexHeavyModel(w, std::int64_t(256) << 20);
        });
        const std::string glb = (work / "heavy.glb").string();
        const std::string moved = (work / "moved.glb").string();
        const std::string out = (work / "out.TMD").string();
        Run({VELMARO_EXPORT, "--quiet", heavy});
        WriteMoved(glb, moved);

        const std::string self = fs::canonical("/proc/self/exe").string();
        TFigures exported, same, changed, tiny;
        for (int run = 0; run < 5; ++run) {
            ReadAgain(heavy);
            exported.Add(Run({VELMARO_EXPORT, "--quiet", heavy}));
            ReadAgain(heavy);
            ReadAgain(glb);
            same.Add(Run({VELMARO_IMPORT, "--quiet", heavy, glb, "-o", out}));
            ReadAgain(heavy);
            ReadAgain(moved);
            changed.Add(Run({VELMARO_IMPORT, "--quiet", heavy, moved, "-o", out}));
            ReadAgain(heavy);
            ReadAgain(glb);
            tiny.Add(Run({self, "--child", "tinygltf", heavy, glb}));
        }
        const double model = double(fs::file_size(heavy)) / (1 << 20);
        const double gltf = double(fs::file_size(glb)) / (1 << 20);
        const double budget = 1.2 * (model + gltf);
        std::printf(
            "vertex-heavy model %.0f MiB, its .glb %.0f MiB (medians of 5 fresh processes, "
            "lowest-highest)\n",
            model, gltf);
        std::printf("  velmaro-export:                   %s\n", exported.Text().c_str());
        std::printf("  velmaro-import of the same .glb:  %s\n", same.Text().c_str());
        std::printf("  velmaro-import, every vertex moved: %s\n", changed.Text().c_str());
        std::printf(
            "  the model loaded and the .glb read with tinygltf: peak %.0f MiB (%.2f x model + .glb)\n",
            Median(tiny.Peak), Median(tiny.Peak) / (model + gltf));
        std::printf(
            "  targets: time <= the export's %.3f s; peak <= 1.2 x (model + .glb) = %.0f MiB\n",
            Median(exported.Wall), budget);
        // The target is for the .glb as exported; the moved one shows what an edit costs
        // beyond it (the new model read back and checked).
        const auto ratios = [&](const TFigures& f) {
            return std::pair{Median(f.Wall) / Median(exported.Wall),
                             Median(f.Peak) / (model + gltf)};
        };
        const auto [time, memory] = ratios(same);
        const bool missed = time > 1.0 || Median(same.Peak) > budget;
        std::printf("  same .glb: %.2f x the export's time, %.2f x model + .glb: %s\n", time,
                    memory, missed ? "a target MISSED" : "targets met");
        const auto [movedTime, movedMemory] = ratios(changed);
        std::printf("  moved (no target): %.2f x the export's time, %.2f x model + .glb\n",
                    movedTime, movedMemory);
        fs::remove_all(work);
        return missed ? 1 : 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "import_bench: %s\n", e.what());
        return 2;
    }
}
