// Speed and memory of the 3D preview on the software renderer, as ratios measured in one run:
//   preview_bench [folder for its files, default the temporary folder]
// A model of 1,000,000 triangles: from open (load, scene, upload) to the first frame against
// the load alone, each in a fresh process with the file read again just before, and again in
// a warm loop of one process; one orbit frame (and, for comparison, one with every triangle
// sent to the driver); the memory the preview adds, after its first frame and at its peak,
// against the vertex and index data it draws.
// Exit status 1 when a target is missed.
#include "BenchSupport.h"
#include "GlSupport.h"
#include "ProcessMemory.h"
#include "PrivateDisplay.h"
#include "PreviewScene.h"
#include "Scene.h"
#include "TmdWriter.h"
#include "zeltmdlib.h"

#include <QGuiApplication>

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using bench::Clock;
using bench::Median;
using bench::ReadAgain;

constexpr int Rounds = 5;  // the best round counts
constexpr int Grid = 708;  // 2 x 708 x 708 = 1,002,528 triangles
constexpr int OrbitFrames = 30;
constexpr int WarmRounds = 5;
const QSize Viewport(800, 600);

double Since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::int64_t ResidentBytes()
{
    std::ifstream statm("/proc/self/statm");
    std::int64_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

// A rippled sheet: a grid of quads, two triangles each, with normals and texture vertices.
void WriteModel(const std::string& path)
{
    tmdwrite::TSynthModel model;
    tmdwrite::TSynthMesh mesh;
    const int n = Grid + 1;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const float u = float(x) / float(Grid), v = float(y) / float(Grid);
            const float h = 0.05f * std::sin(u * 20.0f) * std::cos(v * 20.0f);
            mesh.Vertices.push_back({u * 2 - 1, v * 2 - 1, h});
            mesh.Normals.push_back({0, 0, 1});
            mesh.TextureVertices.push_back({u, v, 0});
        }
    for (int y = 0; y < Grid; ++y)
        for (int x = 0; x < Grid; ++x) {
            const std::int32_t a = y * n + x, b = a + 1, c = a + n, d = c + 1;
            mesh.Faces.push_back({a, b, d});
            mesh.Faces.push_back({a, d, c});
        }
    mesh.MaterialNumber = 0;
    model.Materials.push_back(
        {"Sheet", {{{0, 0, 0}, {0.6f, 0.7f, 0.8f}, {0, 0, 0}, {1, 0, 1}}}, std::nullopt});
    model.Mesh = std::move(mesh);
    tmdwrite::WriteFile(path, [&](tmdwrite::TTmdWriter& w) {
        w.Header();
        tmdwrite::WriteModel(w, model);
    });
}

// ---- The children: one measurement each, in a fresh process ----

int ChildLoad(const std::string& path)
{
    const auto start = Clock::now();
    TTmd tmd;
    tmd.LoadFromFile(path);
    std::printf("%.6f\n", Since(start));
    return 0;
}

// Peak resident memory since the last reset, and the reset (Linux: clear_refs 5).
std::int64_t PeakBytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atoll(line.c_str() + 6) * 1024;
    return 0;
}

void ResetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

struct TOpenTimes {
    double Built = 0, Uploaded = 0, FirstFrame = 0;  // seconds since the open began
};

// Load, scene, upload, fit and the first frame, as the preview does on an open; afterScene
// runs between the scene and the upload.
TOpenTimes OpenAndDraw(TGlTarget& target, TPreviewCamera& camera, const std::string& path,
                       TTmd& tmd, std::unique_ptr<TScene>& scene, TPreviewScene& view,
                       const std::function<void()>& afterScene = {})
{
    const TPreviewOptions options;
    TOpenTimes t;
    const auto start = Clock::now();
    tmd.LoadFromFile(path);
    scene = std::make_unique<TScene>(BuildScene(tmd, path));
    view = PreviewSceneOf(*scene);
    t.Built = Since(start);
    if (afterScene)
        afterScene();
    target.Renderer().Upload(view);
    camera.Fit(target.Renderer().Bounds(), float(Viewport.width()) / float(Viewport.height()));
    t.Uploaded = Since(start);
    target.Draw(camera, options);
    t.FirstFrame = Since(start);
    return t;
}

int ChildOpen(int argc, char** argv, const std::string& path, bool warm)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    TGlTarget target(Viewport);  // the preview's context exists before the file is opened
    if (!target.Ready())
        return 2;
    const TPreviewOptions options;
    TPreviewCamera camera;
    target.Draw(camera, options);  // an empty frame: the context and framebuffer in use
    if (warm) {
        // The same process opens the model again and again, the previous one still shown.
        std::vector<double> loads, opens, frames[2];
        for (int i = 0; i < WarmRounds + 1; ++i) {
            ReadAgain(path);
            auto start = Clock::now();
            {
                TTmd tmd;
                tmd.LoadFromFile(path);
                if (i > 0)
                    loads.push_back(Since(start));
            }
            ReadAgain(path);
            TTmd tmd;
            std::unique_ptr<TScene> scene;
            TPreviewScene view;
            const TOpenTimes t = OpenAndDraw(target, camera, path, tmd, scene, view);
            if (i > 0)
                opens.push_back(t.FirstFrame);
            if (i < WarmRounds)
                continue;
            // For comparison, in the last round: the orbit with and without the culling.
            for (const bool culling : {true, false}) {
                target.Renderer().SetCulling(culling);
                for (int f = 0; f < OrbitFrames; ++f) {
                    const auto at = Clock::now();
                    camera.Orbit(3.0f, 0.5f);
                    target.Draw(camera, options);
                    frames[culling].push_back(Since(at));
                }
            }
        }
        std::printf("%.6f %.6f %.6f %.6f\n", Median(loads), Median(opens), Median(frames[1]),
                    Median(frames[0]));
        return 0;
    }

    const std::int64_t before = ResidentBytes();
    TTmd tmd;
    std::unique_ptr<TScene> scene;
    TPreviewScene view;
    // The peak is taken from the upload on: the load's own peak is not the preview's.
    std::int64_t withScene = 0;
    const TOpenTimes t = OpenAndDraw(target, camera, path, tmd, scene, view, [&] {
        withScene = ResidentBytes();
        ResetPeak();
    });
    const std::int64_t withPreview = ResidentBytes();

    std::vector<double> frames;
    for (int i = 0; i < OrbitFrames; ++i) {
        const auto f = Clock::now();
        camera.Orbit(3.0f, 0.5f);
        target.Draw(camera, options);
        frames.push_back(Since(f));
    }
    const std::int64_t peak = PeakBytes();
    std::int64_t data = 0, triangles = 0;
    for (const TPreviewMesh& m : view.Meshes) {
        data += std::int64_t(m.Positions.size_bytes() + m.Normals.size_bytes() +
                             m.Indices.size_bytes());
        triangles += std::int64_t(m.Indices.size() / 3);
    }
    std::printf("%.6f %.6f %.6f %lld %lld %lld %lld %.6f %lld %lld %lld\n", t.Built, t.Uploaded,
                t.FirstFrame, (long long)before, (long long)withScene, (long long)withPreview,
                (long long)peak, Median(frames), (long long)data,
                (long long)target.Renderer().MeshBufferBytes(), (long long)triangles);
    return 0;
}

// ---- The parent ----

std::string RunChild(const std::string& self, const std::string& mode, const std::string& path)
{
    const bench::TSpawned run = bench::Spawn({self, mode, path});
    return run.Status == 0 ? run.Out : std::string();
}

bool GMissed = false;

void Verdict(bool met)
{
    GMissed |= !met;
    std::printf("   %s\n", met ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char** argv)
{
    TuneProcessMemory();  // as the viewer runs
    if (argc == 3 && std::string(argv[1]) == "--load")
        return ChildLoad(argv[2]);
    if (argc == 3 && (std::string(argv[1]) == "--open" || std::string(argv[1]) == "--warm"))
        return ChildOpen(argc, argv, argv[2], std::string(argv[1]) == "--warm");

    const TPrivateDisplay display;  // the children draw on it
    const std::filesystem::path folder =
        argc > 1 ? argv[1] : std::filesystem::temp_directory_path();
    const std::string path =
        (folder / ("velmaro-preview-bench-" + std::to_string(getpid()) + ".TMD")).string();
    WriteModel(path);
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const char* threads = std::getenv("LP_NUM_THREADS");
    cpu_set_t cores;
    CPU_ZERO(&cores);
    sched_getaffinity(0, sizeof(cores), &cores);
    double loads[3] = {};
    getloadavg(loads, 3);
    std::printf(
        "preview on Mesa llvmpipe, %d of %u cores (LP_NUM_THREADS %s), load average %.2f %.2f %.2f, "
        "viewport %dx%d, model %lld bytes\n",
        CPU_COUNT(&cores), std::thread::hardware_concurrency(), threads ? threads : "unset",
        loads[0], loads[1], loads[2], Viewport.width(), Viewport.height(),
        (long long)std::filesystem::file_size(path));

    double bestLoad = 1e9, bestOpen = 1e9, bestBuilt = 1e9, bestUploaded = 1e9, bestFrame = 1e9;
    long long before = 0, withScene = 0, withPreview = 0, peak = 0, data = 0, buffers = 0,
              triangles = 0;
    for (int round = 0; round < Rounds; ++round) {
        ReadAgain(path);
        const std::string load = RunChild(self, "--load", path);
        ReadAgain(path);
        const std::string open = RunChild(self, "--open", path);
        double built = 0, uploaded = 0, first = 0, frame = 0;
        long long b = 0, s = 0, p = 0, k = 0;
        if (load.empty() || open.empty() ||
            std::sscanf(open.c_str(), "%lf %lf %lf %lld %lld %lld %lld %lf %lld %lld %lld", &built,
                        &uploaded, &first, &b, &s, &p, &k, &frame, &data, &buffers,
                        &triangles) != 11) {
            std::printf("a measuring process failed\n");
            std::filesystem::remove(path);
            return 1;
        }
        bestLoad = std::min(bestLoad, std::atof(load.c_str()));
        bestFrame = std::min(bestFrame, frame);
        if (first < bestOpen) {
            bestOpen = first;
            bestBuilt = built;
            bestUploaded = uploaded;
            before = b;
            withScene = s;
            withPreview = p;
            peak = k;
        }
    }
    const std::string warm = RunChild(self, "--warm", path);
    std::filesystem::remove(path);
    double warmLoad = 0, warmOpen = 0, warmFrame = 0, everyTriangle = 0;
    if (std::sscanf(warm.c_str(), "%lf %lf %lf %lf", &warmLoad, &warmOpen, &warmFrame,
                    &everyTriangle) != 4) {
        std::printf("a measuring process failed\n");
        return 1;
    }

    std::printf("%lld triangles\n", triangles);
    std::printf(
        "fresh processes, best of %d: load alone %.1f ms; open to first frame %.1f ms "
        "(load and scene %.1f, upload %.1f, first frame %.1f): %.2fx the load (target 1.5x)\n",
        Rounds, bestLoad * 1e3, bestOpen * 1e3, bestBuilt * 1e3, (bestUploaded - bestBuilt) * 1e3,
        (bestOpen - bestUploaded) * 1e3, bestOpen / bestLoad);
    Verdict(bestOpen <= 1.5 * bestLoad);
    std::printf(
        "warm, one process, median of %d: load alone %.1f ms; open to first frame %.1f ms: %.2fx the load\n",
        WarmRounds, warmLoad * 1e3, warmOpen * 1e3, warmOpen / warmLoad);
    Verdict(warmOpen <= 1.5 * warmLoad);
    std::printf(
        "one orbit frame: %.1f ms, median of %d in one process, best of %d processes (target 50 ms)\n",
        bestFrame * 1e3, OrbitFrames, Rounds);
    Verdict(bestFrame < 0.050);
    std::printf(
        "   in the warm process: %.1f ms; with every triangle sent to the driver (no culling): %.1f ms\n",
        warmFrame * 1e3, everyTriangle * 1e3);
    const double mb = 1024.0 * 1024.0;
    std::printf(
        "memory: the preview adds %.1f MB resident after its first frame, %.1f MB at its peak through the "
        "orbit, for %.1f MB of vertex and index data drawn where the scene holds them (copies of its own: "
        "%.1f MB); the scene %.1f MB; the empty preview's context before it %.1f MB\n",
        double(withPreview - withScene) / mb, double(peak - withScene) / mb, double(data) / mb,
        double(buffers) / mb, double(withScene - before) / mb, double(before) / mb);
    Verdict(double(peak - withScene) <= double(data) + 8 * mb);
    return GMissed ? 1 : 0;
}
