// Speed of the main window, each figure a ratio against the work it cannot avoid:
//  1. opening a model of 1,000,000 chunks until the chunk tree is shown, against
//     LoadFromFile alone, in a warm loop and in fresh processes;
//  2. selecting a chunk with a 256 MB payload, against the hex view's LoadFromStream alone,
//     in a warm loop and in fresh processes (this program started again with --child);
//  3. a model of 100,000 transform objects: opening it with both trees shown, against
//     LoadFromFile alone (the difference bounds building and showing the bone tree), warm
//     and fresh;
//  4. a start with a file, as "velmaro FILE" makes it, from the process's start until the
//     chunk tree's rows are painted, with the 3D preview shown against it hidden, in fresh
//     processes on a private X display (the preview needs one): a 256 MB vertex-heavy model
//     and 1,000,000 empty chunks.
// Each timed run reads its input again first.
// Run: window_bench [folder for its files] [start: section 4 alone]
// (on the offscreen platform unless set; section 4 runs its processes on xcb)
#include "BenchSupport.h"
#include "IniFile.h"
#include "OrnBinEditor.h"
#include "PreviewWidget.h"
#include "PrivateDisplay.h"
#include "Streams.h"
#include "TmdWriter.h"
#include "UMain.h"
#include "zeltmdlib.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using bench::Clock;
using bench::Median;
using bench::ReadAgain;
using bench::Seconds;

// The events a person would wait for: delayed layouts, then a paint of both trees.
void Show(TForm1& form)
{
    QApplication::processEvents();
    form.tvChunkList->viewport()->repaint();
    form.tvBone->viewport()->repaint();
}

constexpr std::int32_t Payload = 256 * 1024 * 1024;

void WriteBigPayloadModel(const std::string& path)
{
    tmdwrite::WriteFile(path, [](tmdwrite::TTmdWriter& w) {
        w.Header().Chunk(0x0007, "small");
        w.BeginSized(0x0007, Payload + 8);
        const std::string block(1 << 20, '\x5A');
        for (int i = 0; i < Payload / (1 << 20); ++i)
            w.Raw(block);
        w.End();
    });
}

struct TPair {
    double Window;
    double Alone;
};

// Runs the two measurements alternately, so that both see the same state of the caches.
TPair Alternate(int rounds, const std::function<double()>& window,
                const std::function<double()>& alone)
{
    std::vector<double> w, a;
    for (int i = 0; i < rounds; ++i) {
        a.push_back(alone());
        w.push_back(window());
    }
    return {Median(w), Median(a)};
}

void Report(const char* name, const TPair& p, const char* against)
{
    std::printf("%-44s %9.1f ms   %s %9.1f ms   ratio %.2f\n", name, p.Window * 1e3, against,
                p.Alone * 1e3, p.Window / p.Alone);
}

// A child process, timed once in fresh memory; prints seconds.
//   open FILE: a shown window opens the model until both trees are shown;
//   loadfile FILE: LoadFromFile alone;
//   select FILE / load FILE: a window opens the big-payload model and shows the small chunk;
//   then selecting the big chunk, or the hex view's own load of its payload.
int Child(const std::string& mode, const std::string& file, const std::string& settings)
{
    if (mode == "loadfile") {
        TTmd tmd;
        ReadAgain(file);
        std::printf("%.9f\n", Seconds([&] { tmd.LoadFromFile(file); }));
        return tmd.Chunks().Count() > 0 ? 0 : 1;
    }
    TForm1 form(settings);
    form.show();
    Show(form);
    if (mode == "open") {
        ReadAgain(file);
        const double s = Seconds([&] {
            form.OpenFile(file);
            Show(form);
        });
        std::printf("%.9f\n", s);
        return form.tvChunkList->model()->rowCount() > 0 ? 0 : 1;
    }
    form.OpenFile(file);
    Show(form);
    QAbstractItemModel* tree = form.tvChunkList->model();
    form.tvChunkList->setCurrentIndex(tree->index(0, 0));
    QApplication::processEvents();
    const std::uint32_t offset = form.Tmd().Chunks().Items(1)->Offset();
    ReadAgain(file);
    const double s = Seconds([&] {
        if (mode == "select") {
            form.tvChunkList->setCurrentIndex(tree->index(1, 0));
        } else {
            TFileStream stream(file);
            stream.SetPosition(offset);
            form.edHex->LoadFromStream(stream, Payload);
        }
        QApplication::processEvents();
        form.edHex->viewport()->repaint();
    });
    if (form.edHex->FileSize() != Payload)
        return 1;
    std::printf("%.9f\n", s);
    return 0;
}

// Runs this program with --child and reads the seconds it prints; < 0 when it fails.
double SpawnChild(const std::string& mode, const std::string& file, const std::string& settings)
{
    const std::string self = QCoreApplication::applicationFilePath().toStdString();
    const bench::TSpawned run = bench::Spawn({self, "--child", mode, file, settings});
    return run.Status == 0 ? std::atof(run.Out.c_str()) : -1;
}

// The two modes in fresh processes, alternately, five rounds: the median of the per-round
// ratios window / alone.
void Fresh(const char* window, const char* alone, const std::string& file,
           const std::string& settings, const char* against, const char* target)
{
    std::vector<double> w, a, ratios;
    for (int r = 0; r < 5; ++r) {
        const bool windowFirst = r % 2 == 1;
        const double first = SpawnChild(windowFirst ? window : alone, file, settings);
        const double second = SpawnChild(windowFirst ? alone : window, file, settings);
        const double sw = windowFirst ? first : second, sa = windowFirst ? second : first;
        if (sw < 0 || sa < 0) {
            std::fprintf(stderr, "error: a child process failed\n");
            return;
        }
        w.push_back(sw);
        a.push_back(sa);
        ratios.push_back(sw / sa);
    }
    std::printf("%-44s %9.1f ms   %s %9.1f ms   ratio %.2f (median of per-round ratios%s)\n",
                "  the same, each in a fresh process", Median(w) * 1e3, against, Median(a) * 1e3,
                Median(ratios), target);
}

// A start as "velmaro FILE" makes it, watched from the application: the end of the first
// paint of the chunk tree's rows, and of the preview's first paint of the model's scene.
class TStartWatch : public QApplication {
public:
    TStartWatch(int& argc, char** argv, Clock::time_point start, bool preview)
        : QApplication(argc, argv), FStart(start), FPreview(preview)
    {}
    TForm1* Form = nullptr;
    double Rows = 0, Frame = 0;  // seconds since the start

    bool notify(QObject* receiver, QEvent* event) override
    {
        const bool handled = QApplication::notify(receiver, event);
        if (event->type() != QEvent::Paint || !Form)
            return handled;
        const double since = std::chrono::duration<double>(Clock::now() - FStart).count();
        if (Rows == 0 && receiver == Form->tvChunkList->viewport() &&
            Form->tvChunkList->model()->rowCount() > 0)
            Rows = since;
        const TPreviewWidget* preview = Form->dkPreview ? Form->dkPreview->Preview() : nullptr;
        if (Frame == 0 && preview && receiver == preview && preview->Scene())
            Frame = since;
        if (Rows > 0 && (!FPreview || Frame > 0))
            QTimer::singleShot(0, this, &QCoreApplication::quit);
        return handled;
    }

private:
    Clock::time_point FStart;
    bool FPreview;
};

// --child start FILE SETTINGS NANOSECONDS: the parent's clock when it spawned this process.
int ChildStart(int argc, char** argv)
{
    const Clock::time_point start{Clock::duration(std::atoll(argv[5]))};
    qputenv("QT_QPA_PLATFORM", "xcb");
    const std::string file = argv[3], settings = argv[4];
    const bool preview = TIniFile(settings).ReadInteger(TPreviewDock::Section, "visible", 0) != 0;
    TStartWatch app(argc, argv, start, preview);
    TForm1::ShowErrorBox = [](QWidget*, const QString& message) {
        std::fprintf(stderr, "error: %s\n", message.toUtf8().constData());
    };
    TForm1 form(settings);
    app.Form = &form;
    form.show();
    QTimer::singleShot(0, &form, [&] { form.Guarded([&] { form.OpenFile(file); }); });
    QTimer::singleShot(60000, &app, [] { QCoreApplication::exit(1); });
    if (QApplication::exec() != 0)
        return 1;
    app.Form = nullptr;
    std::printf("%.9f %.9f\n", app.Rows, app.Frame);
    return 0;
}

// Section 4: starts with the preview shown and hidden, alternately, in fresh processes.
void StartTimes(const char* name, const std::string& file, const std::string& shown,
                const std::string& hidden)
{
    constexpr int Rounds = 15;
    const std::string self = QCoreApplication::applicationFilePath().toStdString();
    auto run = [&](const std::string& settings, double& rows, double& frame) {
        ReadAgain(file);
        const auto at = Clock::now().time_since_epoch().count();
        const bench::TSpawned child =
            bench::Spawn({self, "--child", "start", file, settings, std::to_string(at)});
        return child.Status == 0 && std::sscanf(child.Out.c_str(), "%lf %lf", &rows, &frame) == 2;
    };
    std::vector<double> withPreview, without, ratios, frames;
    // The first start after the model was written runs slower whichever comes first: one of
    // each, untimed, before the rounds.
    double warmRows = 0, warmFrame = 0;
    if (!run(shown, warmRows, warmFrame) || !run(hidden, warmRows, warmFrame)) {
        std::fprintf(stderr, "error: a child process failed\n");
        return;
    }
    for (int r = 0; r < Rounds; ++r) {
        double rowsShown = 0, rowsHidden = 0, frame = 0, none = 0;
        const bool ok = r % 2 == 0 ? run(shown, rowsShown, frame) && run(hidden, rowsHidden, none)
                                   : run(hidden, rowsHidden, none) && run(shown, rowsShown, frame);
        if (!ok) {
            std::fprintf(stderr, "error: a child process failed\n");
            return;
        }
        withPreview.push_back(rowsShown);
        without.push_back(rowsHidden);
        ratios.push_back(rowsShown / rowsHidden);
        frames.push_back(frame);
    }
    // The ratio of the medians, and the spread of the per-round ratios: on a loaded machine
    // single starts spread widely.
    std::printf("%-44s %9.1f ms   hidden %9.1f ms   ratio %.2f (medians of %d; target <= 1.1)\n",
                name, Median(withPreview) * 1e3, Median(without) * 1e3,
                Median(withPreview) / Median(without), Rounds);
    std::printf("%-44s %9.1f ms   hidden %9.1f ms   (the fastest of each)\n", "",
                *std::min_element(withPreview.begin(), withPreview.end()) * 1e3,
                *std::min_element(without.begin(), without.end()) * 1e3);
    std::printf("%-44s per-round ratios: median %.2f, %.2f to %.2f\n", "", Median(ratios),
                *std::min_element(ratios.begin(), ratios.end()),
                *std::max_element(ratios.begin(), ratios.end()));
    std::printf("%-44s %9.1f ms   (median)\n", "  start to the preview's first frame",
                Median(frames) * 1e3);
}

void StartSection(const std::filesystem::path& folder, std::vector<std::string>& files)
{
    const TPrivateDisplay display;  // the children's windows go there when there is no display
    const std::string shown = (folder / "window_bench_shown.ini").string();
    const std::string hidden = (folder / "window_bench_hidden.ini").string();
    for (const auto& [settings, visible] : {std::pair{shown, 1}, {hidden, 0}}) {
        TIniFile ini(settings);
        ini.WriteInteger(TPreviewDock::Section, "visible", visible);
        ini.UpdateFile();
    }
    const std::string heavy = (folder / "window_bench_heavy.TMD").string();
    tmdwrite::WriteFile(heavy, [](tmdwrite::TTmdWriter& w) {
        w.Header();
        tmdwrite::WriteVertexHeavyModel(w, std::int64_t(256) << 20);
    });
    const std::string empty = (folder / "window_bench_empty.TMD").string();
    tmdwrite::WriteFile(empty, [](tmdwrite::TTmdWriter& w) {
        w.Header();
        for (int i = 0; i < 1000000; ++i)
            w.ChunkHeader(0x0007, 8);
    });
    files.insert(files.end(), {shown, hidden, heavy, empty});
    char name[64];
    std::snprintf(name, sizeof name, "start, %.0f MiB vertex-heavy, rows shown",
                  double(std::filesystem::file_size(heavy)) / double(1 << 20));
    StartTimes(name, heavy, shown, hidden);
    StartTimes("start, 1,000,000 empty chunks, rows shown", empty, shown, hidden);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 6 && std::string(argv[1]) == "--child" && std::string(argv[2]) == "start")
        return ChildStart(argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc == 5 && std::string(argv[1]) == "--child") {
        TForm1::ShowErrorBox = [](QWidget*, const QString& message) {
            std::fprintf(stderr, "error: %s\n", message.toUtf8().constData());
        };
        return Child(argv[2], argv[3], argv[4]);
    }
    const std::filesystem::path folder =
        argc > 1 ? argv[1] : std::filesystem::temp_directory_path();
    const std::string settings = (folder / "window_bench.ini").string();
    TForm1::ShowErrorBox = [](QWidget*, const QString& message) {
        std::fprintf(stderr, "error: %s\n", message.toUtf8().constData());
    };

    std::vector<std::string> files{settings};
    if (argc > 2 && std::string(argv[2]) == "start") {
        StartSection(folder, files);
        for (const std::string& f : files)
            std::filesystem::remove(f);
        return 0;
    }
    {
        TForm1 form(settings);
        form.show();
        Show(form);

        // 1. A million chunks.
        const std::string many = (folder / "window_bench_chunks.TMD").string();
        tmdwrite::WriteFile(many, [](tmdwrite::TTmdWriter& w) {
            w.Header();
            tmdwrite::WriteChunkHeavyModel(w, 1000000);
        });
        {
            TTmd alone;
            const TPair p = Alternate(
                5,
                [&] {
                    ReadAgain(many);
                    return Seconds([&] {
                        form.OpenFile(many);
                        Show(form);
                    });
                },
                [&] {
                    ReadAgain(many);
                    return Seconds([&] { alone.LoadFromFile(many); });
                });
            Report("open 1,000,000 chunks, tree shown", p, "LoadFromFile");
            Fresh("open", "loadfile", many, settings, "LoadFromFile", "");
        }

        // 2. A 256 MB payload after a small chunk; each round selects the small one first.
        const std::string big = (folder / "window_bench_payload.TMD").string();
        WriteBigPayloadModel(big);
        form.OpenFile(big);
        Show(form);
        {
            QAbstractItemModel* tree = form.tvChunkList->model();
            const QModelIndex small = tree->index(0, 0), large = tree->index(1, 0);
            const std::uint32_t offset = form.Tmd().Chunks().Items(1)->Offset();
            // Both arms start from the small chunk's data, so that neither deletes the big
            // buffer file inside its timed part, and read the input again first.
            const TPair p = Alternate(
                5,
                [&] {
                    form.tvChunkList->setCurrentIndex(small);
                    ReadAgain(big);
                    return Seconds([&] {
                        form.tvChunkList->setCurrentIndex(large);
                        QApplication::processEvents();
                        form.edHex->viewport()->repaint();
                    });
                },
                [&] {
                    form.tvChunkList->setCurrentIndex(small);
                    ReadAgain(big);
                    return Seconds([&] {
                        TFileStream stream(big);
                        stream.SetPosition(offset);
                        form.edHex->LoadFromStream(stream, Payload);
                        QApplication::processEvents();
                        form.edHex->viewport()->repaint();
                    });
                });
            if (form.edHex->FileSize() != Payload)
                std::fprintf(stderr, "error: the hex view holds %d bytes\n",
                             form.edHex->FileSize());
            Report("select a chunk of 256 MB payload", p, "LoadFromStream");
            Fresh("select", "load", big, settings, "LoadFromStream", "; target <= 1.2");
        }

        // 3. A hundred thousand transform objects.
        const std::string bones = (folder / "window_bench_bones.TMD").string();
        tmdwrite::WriteFile(bones, [](tmdwrite::TTmdWriter& w) {
            w.Header();
            tmdwrite::WriteManyTransforms(w, 100000);
        });
        {
            TTmd alone;
            const TPair p = Alternate(
                5,
                [&] {
                    ReadAgain(bones);
                    return Seconds([&] {
                        form.OpenFile(bones);
                        Show(form);
                    });
                },
                [&] {
                    ReadAgain(bones);
                    return Seconds([&] { alone.LoadFromFile(bones); });
                });
            Report("open 100,000 transforms, both trees shown", p, "LoadFromFile");
            std::printf("%-44s %9.1f ms\n", "  of which trees built and shown",
                        (p.Window - p.Alone) * 1e3);
            std::printf("  bone tree: %d top-level nodes\n", form.tvBone->model()->rowCount());
            Fresh("open", "loadfile", bones, settings, "LoadFromFile", "");
        }

        files.insert(files.end(), {many, big, bones});
    }
    StartSection(folder, files);
    for (const std::string& f : files)
        std::filesystem::remove(f);
    return 0;
}
