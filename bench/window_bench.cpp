// Speed of the main window, each figure a ratio against the work it cannot avoid:
//  1. opening a model of 1,000,000 chunks until the chunk tree is shown, against
//     LoadFromFile alone;
//  2. selecting a chunk with a 256 MB payload, against the hex view's LoadFromStream alone;
//  3. a model of 100,000 transform objects: opening it with both trees shown, against
//     LoadFromFile alone (the difference bounds building and showing the bone tree).
// Run: window_bench [folder for its files]   (on the offscreen platform unless set)
#include "OrnBinEditor.h"
#include "Streams.h"
#include "TmdWriter.h"
#include "UMain.h"
#include "zeltmdlib.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QTreeView>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(const std::function<void()>& work)
{
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The events a person would wait for: delayed layouts, then a paint of both trees.
void Show(TForm1& form)
{
    QApplication::processEvents();
    form.tvChunkList->viewport()->repaint();
    form.tvBone->viewport()->repaint();
}

struct TPair {
    double Window;
    double Alone;
};

// Runs the two measurements alternately, so that both see the same state of the caches.
TPair Alternate(int rounds, const std::function<double()>& window, const std::function<double()>& alone)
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
    std::printf("%-44s %9.1f ms   %s %9.1f ms   ratio %.2f\n", name, p.Window * 1e3, against, p.Alone * 1e3,
                p.Window / p.Alone);
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const std::filesystem::path folder = argc > 1 ? argv[1] : std::filesystem::temp_directory_path();
    const std::string settings = (folder / "window_bench.ini").string();
    TForm1::ShowErrorBox = [](QWidget*, const QString& message) {
        std::fprintf(stderr, "error: %s\n", message.toUtf8().constData());
    };

    std::vector<std::string> files{settings};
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
                return Seconds([&] {
                    form.OpenFile(many);
                    Show(form);
                });
            },
            [&] { return Seconds([&] { alone.LoadFromFile(many); }); });
        Report("open 1,000,000 chunks, tree shown", p, "LoadFromFile");
    }

    // 2. A 256 MB payload after a small chunk; each round selects the small one first.
    const std::string big = (folder / "window_bench_payload.TMD").string();
    constexpr std::int32_t Payload = 256 * 1024 * 1024;
    tmdwrite::WriteFile(big, [](tmdwrite::TTmdWriter& w) {
        w.Header().Chunk(0x0007, "small");
        w.BeginSized(0x0007, Payload + 8);
        const std::string block(1 << 20, '\x5A');
        for (int i = 0; i < Payload / (1 << 20); ++i)
            w.Raw(block);
        w.End();
    });
    form.OpenFile(big);
    Show(form);
    {
        QAbstractItemModel* tree = form.tvChunkList->model();
        const QModelIndex small = tree->index(0, 0), large = tree->index(1, 0);
        const std::uint32_t offset = form.Tmd().Chunks().Items(1)->Offset();
        const TPair p = Alternate(
            5,
            [&] {
                form.tvChunkList->setCurrentIndex(small);
                return Seconds([&] {
                    form.tvChunkList->setCurrentIndex(large);
                    QApplication::processEvents();
                    form.edHex->viewport()->repaint();
                });
            },
            [&] {
                return Seconds([&] {
                    TFileStream stream(big);
                    stream.SetPosition(offset);
                    form.edHex->LoadFromStream(stream, Payload);
                    QApplication::processEvents();
                    form.edHex->viewport()->repaint();
                });
            });
        if (form.edHex->FileSize() != Payload)
            std::fprintf(stderr, "error: the hex view holds %d bytes\n", form.edHex->FileSize());
        Report("select a chunk of 256 MB payload", p, "LoadFromStream");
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
                return Seconds([&] {
                    form.OpenFile(bones);
                    Show(form);
                });
            },
            [&] { return Seconds([&] { alone.LoadFromFile(bones); }); });
        Report("open 100,000 transforms, both trees shown", p, "LoadFromFile");
        std::printf("%-44s %9.1f ms\n", "  of which trees built and shown", (p.Window - p.Alone) * 1e3);
        std::printf("  bone tree: %d top-level nodes\n", form.tvBone->model()->rowCount());
    }

    files.insert(files.end(), {many, big, bones});
    }
    for (const std::string& f : files)
        std::filesystem::remove(f);
    return 0;
}
