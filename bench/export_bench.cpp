// Speed and memory of the export, as ratios measured in one run:
//   export_bench [folder for its files, default the temporary folder]
// 1. The 256 MB vertex-heavy model to .glb: the export step against the load, and the peak
//    resident memory of velmaro-export against that of a process that only loads the model
//    (fresh processes, the input read again right before each; the median and the lowest and
//    highest run), on the machine as it is and again beside a CPU and memory load of this
//    bench's own on every core it may use; the same export written with tinygltf beside it,
//    for the memory its copies cost; a warm loop in one process.
// 2. Batches of 1,000 small models: velmaro-export on one core against all cores, for tiny
//    models (where creating and renaming files in one folder is most of the work) and for
//    models with a mesh of a few thousand vertices.
// Beside the export step, the floor under it in the same runs: after the same load, cat's way
// of writing the same bytes into a new file (copy_file_range, the kernel's own copy) and
// renaming that over the old output, as the export replaces it. Both again with 1 GiB of memory
// given back right before each run and after a pause, the two memory states of this machine.
// Exit status 1 when a target is missed. Child modes, one measured job each:
//   export_bench --child write-heavy FILE | load FILE | export FILE OUT | tinygltf FILE OUT
//                | floor FILE OUT
// ("-file" after load, export or tinygltf: through the file stream).
#include "BenchSupport.h"
#include "Errors.h"
#include "Export.h"
#include "Files.h"
#include "SceneFixtures.h"
#include "TmdWriter.h"
#include "zeltmdlib.h"

#include <tiny_gltf.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using bench::Median;
using bench::ReadAgain;
using TClock = bench::Clock;

namespace {

double Seconds(TClock::time_point since)
{
    return std::chrono::duration<double>(TClock::now() - since).count();
}

// A measured process, its warnings thrown away.
bench::TSpawned Spawn(const std::vector<std::string>& args)
{
    return bench::Spawn(args, "", {.DiscardErrors = true});
}

double PeakMiB(const bench::TSpawned& run)
{
    return run.MaxResident / (1 << 20);
}

// ---- Child modes: one measured job per fresh process ----

// The load path of the reader: its own choice, or the file stream it takes when memory is short.
TZelLoadPath GPath = lpAuto;

// Loads model into tmd: the seconds it took.
double Load(TTmd& tmd, const std::string& model)
{
    const auto start = TClock::now();
    tmd.LoadFromFile(model, GPath);
    return Seconds(start);
}

int ChildLoad(const std::string& model)
{
    TTmd tmd;
    std::printf("load %.6f\n", Load(tmd, model));
    return 0;
}

int ChildExport(const std::string& model, const std::string& out)
{
    TTmd tmd;
    const double load = Load(tmd, model);
    const auto start = TClock::now();
    const TScene scene = BuildScene(tmd, model);
    const double built = Seconds(start);
    ExportScene(scene, out, {});
    std::printf("load %.6f\nexport %.6f\nscene %.6f\n", load, Seconds(start), built);
    return 0;
}

// The load, then out copied as cat copies it into a new file beside it, renamed over out.
int ChildFloor(const std::string& model, const std::string& out)
{
    TTmd tmd;
    const double load = Load(tmd, model);
    const auto start = TClock::now();
    const std::string temp = out + ".floor";
    const int in = ::open(out.c_str(), O_RDONLY | O_CLOEXEC);
    const int to = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (in < 0 || to < 0)
        return 3;
    for (;;) {
        const ssize_t n = ::copy_file_range(in, nullptr, to, nullptr, std::size_t(1) << 30, 0);
        if (n < 0)
            return 3;
        if (n == 0)
            break;
    }
    ::close(in);
    if (::close(to) != 0 || ::rename(temp.c_str(), out.c_str()) != 0)
        return 3;
    std::printf("load %.6f\nfloor %.6f\n", load, Seconds(start));
    return 0;
}

// The same .glb through tinygltf: the data goes into the model's buffer, then its writer.
int ChildTinyGltf(const std::string& model, const std::string& out)
{
    TTmd tmd;
    const double load = Load(tmd, model);
    const auto start = TClock::now();
    const TScene scene = BuildScene(tmd, model);
    const TSceneMesh& mesh = scene.Meshes.at(0);
    const auto positions = mesh.Positions(), normals = mesh.Normals(), uvs = mesh.TexCoords();
    const auto triangles = mesh.Triangles();
    tinygltf::Model m;
    tinygltf::Buffer buffer;
    const std::size_t n = positions.size();
    buffer.data.resize(n * 12 * 2 + n * 8 + triangles.size_bytes());
    unsigned char* p = buffer.data.data();
    std::memcpy(p, positions.data(), n * 12);
    float* nOut = reinterpret_cast<float*>(p + n * 12);
    for (std::size_t i = 0; i < n; ++i) {
        const double l =
            std::sqrt(double(normals[i].X) * normals[i].X + double(normals[i].Y) * normals[i].Y +
                      double(normals[i].Z) * normals[i].Z);
        nOut[i * 3] = float(normals[i].X / l);
        nOut[i * 3 + 1] = float(normals[i].Y / l);
        nOut[i * 3 + 2] = float(normals[i].Z / l);
    }
    float* uvOut = reinterpret_cast<float*>(p + n * 24);
    for (std::size_t i = 0; i < n; ++i) {
        uvOut[i * 2] = uvs[i].X;
        uvOut[i * 2 + 1] = 1.0f - uvs[i].Y;
    }
    std::memcpy(p + n * 32, triangles.data(), triangles.size_bytes());
    m.buffers.push_back(std::move(buffer));
    const std::size_t offsets[4] = {0, n * 12, n * 24, n * 32};
    const std::size_t lengths[4] = {n * 12, n * 12, n * 8, triangles.size_bytes()};
    const char* names[3] = {"POSITION", "NORMAL", "TEXCOORD_0"};
    tinygltf::Primitive primitive;
    for (int k = 0; k < 4; ++k) {
        tinygltf::BufferView view;
        view.buffer = 0;
        view.byteOffset = offsets[k];
        view.byteLength = lengths[k];
        m.bufferViews.push_back(view);
        tinygltf::Accessor a;
        a.bufferView = k;
        a.componentType =
            k == 3 ? TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT : TINYGLTF_COMPONENT_TYPE_FLOAT;
        a.count = k == 3 ? triangles.size() * 3 : n;
        a.type = k == 3 ? TINYGLTF_TYPE_SCALAR : k == 2 ? TINYGLTF_TYPE_VEC2 : TINYGLTF_TYPE_VEC3;
        m.accessors.push_back(a);
        if (k < 3)
            primitive.attributes[names[k]] = k;
    }
    primitive.indices = 3;
    primitive.mode = TINYGLTF_MODE_TRIANGLES;
    tinygltf::Mesh gm;
    gm.primitives.push_back(primitive);
    m.meshes.push_back(gm);
    tinygltf::Node node;
    node.mesh = 0;
    m.nodes.push_back(node);
    tinygltf::Scene s;
    s.nodes.push_back(0);
    m.scenes.push_back(s);
    m.defaultScene = 0;
    m.asset.version = "2.0";
    tinygltf::TinyGLTF writer;
    if (!writer.WriteGltfSceneToFile(&m, out, false, true, false, true))
        return 3;
    std::printf("load %.6f\nexport %.6f\n", load, Seconds(start));
    return 0;
}

// The vertex-heavy model alone, for profiling the export child on it.
int WriteHeavy(const std::string& path)
{
    tmdwrite::WriteFile(path, [](tmdwrite::TTmdWriter& w) {
        w.Header();
        tmdwrite::WriteVertexHeavyModel(w, std::int64_t(256) << 20);
    });
    return 0;
}

double Value(const std::string& out, const char* key)
{
    const auto at = out.find(std::string(key) + " ");
    return at == std::string::npos ? -1 : std::atof(out.c_str() + at + std::strlen(key) + 1);
}

// The export step and its floor over fresh runs, before() called right before each process.
struct TStepRuns {
    std::vector<double> Wall, Ratio, FloorWall, FloorRatio;  // seconds, and against the load
};

TStepRuns RunSteps(const std::string& self, const std::string& model, const std::string& out,
                   int runs, const std::function<void()>& before)
{
    TStepRuns r;
    for (int run = 0; run < runs; ++run) {
        ReadAgain(model);
        before();
        const bench::TSpawned exp = Spawn({self, "--child", "export", model, out});
        ReadAgain(model);
        before();
        const bench::TSpawned floor = Spawn({self, "--child", "floor", model, out});
        if (exp.Status || floor.Status)
            throw Exception("a measured process failed");
        r.Wall.push_back(Value(exp.Out, "export"));
        r.Ratio.push_back(Value(exp.Out, "export") / Value(exp.Out, "load"));
        r.FloorWall.push_back(Value(floor.Out, "floor"));
        r.FloorRatio.push_back(Value(floor.Out, "floor") / Value(floor.Out, "load"));
    }
    return r;
}

void PrintFloor(const TStepRuns& r)
{
    std::printf(
        "    floor after the same load: cat's copy of the .glb into a new file, renamed over the "
        "old one: %.3f s = %s the load; the export step = %.2f x that floor\n",
        Median(r.FloorWall), bench::Spread(r.FloorRatio).c_str(),
        Median(r.Wall) / Median(r.FloorWall));
}

// Exports 1,000 models written by write with velmaro-export on one core and on all cores.
void Batch(const fs::path& folder, unsigned cores, const char* what,
           const std::function<void(int, tmdwrite::TTmdWriter&)>& write)
{
    fs::create_directories(folder);
    std::ofstream(folder / "wood.png", std::ios::binary) << scenefix::WoodPng();
    const fs::path out = folder / "out";
    std::vector<std::string> args{VELMARO_EXPORT, "--quiet", "--out-dir",
                                  out.string(),   "--jobs",  "1"};
    for (int i = 0; i < 1000; ++i) {
        std::string name = std::to_string(i);
        name.insert(0, 1, 'm');
        name += ".TMD";
        const std::string path = (folder / name).string();
        tmdwrite::WriteFile(path, [&](tmdwrite::TTmdWriter& w) { write(i, w); });
        args.push_back(path);
    }
    std::vector<double> one, all;
    for (int run = 0; run < 3; ++run)
        for (unsigned jobs : {1u, cores}) {
            fs::remove_all(out);
            fs::create_directory(out);
            for (std::size_t i = 6; i < args.size(); ++i)
                ReadAgain(args[i]);
            args[5] = std::to_string(jobs);
            const bench::TSpawned p = Spawn(args);
            if (p.Status != 0)
                throw Exception("the batch export failed");
            (jobs == 1 ? one : all).push_back(p.Wall);
        }
    std::printf(
        "batch of 1000 %s: 1 core %.3f s, %u cores %.3f s: speed-up %.2f x (medians of 3)\n", what,
        Median(one), cores, Median(all), Median(one) / Median(all));
    fs::remove_all(folder);
}

}  // namespace

int main(int argc, char** argv)
{
    try {
        if (argc >= 3 && std::string(argv[1]) == "--child") {
            std::string mode = argv[2];
            if (mode.ends_with("-file")) {
                GPath = lpFile;
                mode.resize(mode.size() - 5);
            }
            if (mode == "load")
                return ChildLoad(argv[3]);
            if (mode == "export")
                return ChildExport(argv[3], argv[4]);
            if (mode == "tinygltf")
                return ChildTinyGltf(argv[3], argv[4]);
            if (mode == "floor")
                return ChildFloor(argv[3], argv[4]);
            if (mode == "write-heavy")
                return WriteHeavy(argv[3]);
            return 2;
        }
        const std::string folder = argc > 1 ? argv[1] : TempFolder();
        const fs::path work = fs::path(folder) / ("export_bench_" + std::to_string(::getpid()));
        fs::create_directories(work);
        const std::string self = fs::canonical("/proc/self/exe").string();
        bool missed = false;
        const unsigned cores = bench::CpuCount();
        std::printf("cores: %s; load average at the start %.1f\n", bench::CpuSetText().c_str(),
                    bench::LoadAverage());
        bench::PrintPeakFloor();

        // ---- 1. The vertex-heavy model ----
        const std::string heavy = (work / "heavy.TMD").string();
        tmdwrite::WriteFile(heavy, [](tmdwrite::TTmdWriter& w) {
            w.Header();
            tmdwrite::WriteVertexHeavyModel(w, std::int64_t(256) << 20);
        });
        const std::string out = (work / "heavy.glb").string();
        std::vector<double> loadWall, loadPeak, exportPeak, tinyPeak, toolWall, toolPeak;
        TStepRuns steps;
        constexpr int Runs = 5;
        for (int run = 0; run < Runs; ++run) {
            ReadAgain(heavy);
            const bench::TSpawned load = Spawn({self, "--child", "load", heavy});
            ReadAgain(heavy);
            const bench::TSpawned exp = Spawn({self, "--child", "export", heavy, out});
            ReadAgain(heavy);
            const bench::TSpawned floor = Spawn({self, "--child", "floor", heavy, out});
            ReadAgain(heavy);
            const bench::TSpawned tool =
                Spawn({VELMARO_EXPORT, "--quiet", "--out-dir", work.string(), heavy});
            ReadAgain(heavy);
            const bench::TSpawned tiny =
                Spawn({self, "--child", "tinygltf", heavy, (work / "tiny.glb").string()});
            if (load.Status || exp.Status || floor.Status || tool.Status || tiny.Status)
                throw Exception("a measured process failed");
            steps.FloorWall.push_back(Value(floor.Out, "floor"));
            steps.FloorRatio.push_back(Value(floor.Out, "floor") / Value(floor.Out, "load"));
            loadWall.push_back(Value(load.Out, "load"));
            loadPeak.push_back(PeakMiB(load));
            steps.Wall.push_back(Value(exp.Out, "export"));
            exportPeak.push_back(PeakMiB(exp));
            steps.Ratio.push_back(Value(exp.Out, "export") / Value(exp.Out, "load"));
            toolWall.push_back(tool.Wall);
            toolPeak.push_back(PeakMiB(tool));
            tinyPeak.push_back(PeakMiB(tiny));
        }
        const double size = double(fs::file_size(heavy)) / (1 << 20);
        const double glb = double(fs::file_size(out)) / (1 << 20);
        const double timeRatio = Median(steps.Ratio);
        const double memRatio = Median(toolPeak) / Median(loadPeak);
        std::printf(
            "vertex-heavy model %.0f MiB -> .glb %.0f MiB (medians of %d fresh processes)\n", size,
            glb, Runs);
        std::printf("  load alone:             %.3f s, peak %.0f MiB\n", Median(loadWall),
                    Median(loadPeak));
        std::printf(
            "  export step after load: %.3f s = %s the load in the same process (target <= 2); "
            "process peak %.0f MiB\n",
            Median(steps.Wall), bench::Spread(steps.Ratio).c_str(), Median(exportPeak));
        PrintFloor(steps);
        std::printf(
            "  velmaro-export process: %.3f s, peak %.0f MiB = %.2f x the load alone (target <= 1.5)\n",
            Median(toolWall), Median(toolPeak), memRatio);
        std::printf("  same export through tinygltf: peak %.0f MiB = %.2f x the load alone\n",
                    Median(tinyPeak), Median(tinyPeak) / Median(loadPeak));
        missed |= timeRatio > 2.0 || memRatio > 1.5;

        {
            // The export step again, beside a load of this bench's own.
            TStepRuns loaded;
            {
                const bench::TBackgroundLoad load(cores, 300.0);
                loaded = RunSteps(self, heavy, out, Runs, [] {});
            }
            std::printf(
                "  the same beside a CPU and memory load on its %u cores: %.3f s = %s the load "
                "(target <= 2)\n",
                cores, Median(loaded.Wall), bench::Spread(loaded.Ratio).c_str());
            PrintFloor(loaded);
            missed |= Median(loaded.Ratio) > 2.0;
        }

        {
            // This virtual machine's host takes freed memory back within a second or two, and
            // memory it must bring in again costs many times more: whether a run finds fresh
            // memory still in place depends on what ran just before it. The two ends apart.
            const TStepRuns given = RunSteps(self, heavy, out, Runs, [] {
                constexpr std::size_t Size = std::size_t(1) << 30;
                void* p = ::mmap(nullptr, Size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                                 -1, 0);
                if (p == MAP_FAILED)
                    throw Exception("no memory to give back");
                ::madvise(p, Size, MADV_HUGEPAGE);
                std::memset(p, 1, Size);
                ::munmap(p, Size);
            });
            std::printf("  1 GiB given back right before each run: %.3f s = %s the load\n",
                        Median(given.Wall), bench::Spread(given.Ratio).c_str());
            PrintFloor(given);
            const TStepRuns idle = RunSteps(self, heavy, out, Runs, [] {
                std::this_thread::sleep_for(std::chrono::milliseconds(2500));
            });
            std::printf("  2.5 s idle before each run: %.3f s = %s the load\n", Median(idle.Wall),
                        bench::Spread(idle.Ratio).c_str());
            PrintFloor(idle);
        }

        {
            // The file-stream load, which holds no copy of the file: what each writer costs then.
            std::vector<double> load, ours, tiny;
            for (int run = 0; run < 3; ++run) {
                ReadAgain(heavy);
                load.push_back(PeakMiB(Spawn({self, "--child", "load-file", heavy})));
                ReadAgain(heavy);
                ours.push_back(PeakMiB(Spawn({self, "--child", "export-file", heavy, out})));
                ReadAgain(heavy);
                tiny.push_back(PeakMiB(Spawn(
                    {self, "--child", "tinygltf-file", heavy, (work / "tiny.glb").string()})));
            }
            std::printf(
                "  loaded through the file stream: load peak %.0f MiB; export peak %.0f MiB = %.2f x, "
                "through tinygltf %.0f MiB = %.2f x\n",
                Median(load), Median(ours), Median(ours) / Median(load), Median(tiny),
                Median(tiny) / Median(load));
        }

        {
            // Warm: one process, the model loaded and exported again and again.
            std::vector<double> loads, exports;
            for (int run = 0; run < 3; ++run) {
                ReadAgain(heavy);
                auto start = TClock::now();
                TTmd tmd;
                tmd.LoadFromFile(heavy);
                loads.push_back(Seconds(start));
                start = TClock::now();
                ExportScene(BuildScene(tmd, heavy), out, {});
                exports.push_back(Seconds(start));
            }
            std::printf("  warm loop in one process: load %.3f s, export %.3f s = %.2f x\n",
                        Median(loads), Median(exports), Median(exports) / Median(loads));
        }
        fs::remove(heavy);
        fs::remove(out);
        fs::remove(work / "tiny.glb");

        // ---- 2. Batches of 1,000 small models, into a fresh folder each run ----
        const auto fixtures = scenefix::AllFixtures();
        Batch(work / "fixtures", cores, "the five export fixtures (1 to 3 KB each)",
              [&](int i, tmdwrite::TTmdWriter& w) {
                  w.Header();
                  tmdwrite::WriteModel(w, fixtures[std::size_t(i) % fixtures.size()].Model);
              });
        Batch(work / "meshes", cores, "meshes of 5,461 vertices (256 KB each)",
              [](int, tmdwrite::TTmdWriter& w) {
                  w.Header();
                  tmdwrite::WriteVertexHeavyModel(w, 256 << 10);
              });
        fs::remove_all(work);
        return missed ? 1 : 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "export_bench: %s\n", e.what());
        return 2;
    }
}
