// The window's whole-file view, chunk lookup and search, each against the work a person
// could not avoid:
//  1. entering 表示 > ファイル全体 on a 256 MB vertex-heavy model against cp of the file, in
//     this process (warm) and each in a fresh process;
//  2. the byte-to-chunk lookup of a caret move on a 1,000,000-chunk model, and a whole caret
//     move in the window with the tree following it;
//  3. resident memory while scrolling through the 256 MB whole-file view;
//  4. a byte-pattern search over the 256 MB, in GB/s on one core.
// Run: bytetools_bench [folder for its files]   (on the offscreen platform unless set)
//      bytetools_bench --enter-once FOLDER FILE   one entering in this fresh process
#include "BenchSupport.h"
#include "ByteTools.h"
#include "DataInspectorView.h"
#include "WholeFileView.h"
#include "ChunkIndex.h"
#include "OrnBinEditor.h"
#include "OrnByteStore.h"
#include "OrnSearch.h"
#include "Streams.h"
#include "TmdWriter.h"
#include "UMain.h"
#include "WindowBenchSupport.h"
#include "zeltmdlib.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QTreeView>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using bench::Median;
using bench::ReadAgain;
using bench::Seconds;

// kB of a field of /proc/self/status ("VmRSS").
long StatusKb(const char* field)
{
    return static_cast<long>(bench::StatusBytes(field) / 1024);
}

void Show(TForm1& form)
{
    QApplication::processEvents();
    form.edHex->viewport()->repaint();
    form.tvChunkList->viewport()->repaint();
}

double CopyWithCp(const std::string& from, const std::string& to)
{
    ReadAgain(from);
    const std::string command = "cp '" + from + "' '" + to + "'";
    const double t = Seconds([&] {
        if (std::system(command.c_str()) != 0)
            std::fprintf(stderr, "error: cp failed\n");
    });
    std::filesystem::remove(to);
    return t;
}

// Opens the file, then times turning the whole-file view on until it is drawn.
double EnterWholeFile(TForm1& form, const std::string& file)
{
    form.ByteTools().WholeFile().miWholeFile->setChecked(false);
    ReadAgain(file);
    const double t = Seconds([&] {
        form.ByteTools().WholeFile().miWholeFile->setChecked(true);
        Show(form);
    });
    if (form.edHex->FileSize() != std::int64_t(std::filesystem::file_size(file)))
        std::fprintf(stderr, "error: the hex view holds %d bytes\n", form.edHex->FileSize());
    return t;
}

int FreshEnter(const std::string& folder, const std::string& file)
{
    TForm1 form((std::filesystem::path(folder) / "bytetools_fresh.ini").string());
    form.show();
    form.OpenFile(file);
    Show(form);
    const double first = EnterWholeFile(form, file);
    // Once more in the same process: what the first entering pays that later ones do not.
    const double second = EnterWholeFile(form, file);
    std::printf("%.6f %.6f\n", first, second);
    form.ByteTools().WholeFile().miWholeFile->setChecked(false);
    return 0;
}

double FreshSecond = 0;

double RunFresh(const char* self, const std::string& folder, const std::string& file)
{
    const std::string command =
        std::string("'") + self + "' --enter-once '" + folder + "' '" + file + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    double t = -1;
    if (pipe) {
        if (std::fscanf(pipe, "%lf %lf", &t, &FreshSecond) != 2)
            t = -1;
        ::pclose(pipe);
    }
    return t;
}

}  // namespace

int main(int argc, char** argv)
{
    bench::OffscreenUnlessSet();
    QApplication app(argc, argv);
    bench::PrintErrorBoxes();
    if (argc == 4 && std::strcmp(argv[1], "--enter-once") == 0)
        return FreshEnter(argv[2], argv[3]);

    const std::filesystem::path folder =
        argc > 1 ? argv[1] : std::filesystem::temp_directory_path();
    const std::string settings = (folder / "bytetools_bench.ini").string();
    const std::string heavy = (folder / "bytetools_vertices.TMD").string();
    const std::string many = (folder / "bytetools_chunks.TMD").string();
    const std::string copy = (folder / "bytetools_copy.bin").string();
    tmdwrite::WriteFile(heavy, [](tmdwrite::TTmdWriter& w) {
        w.Header();
        tmdwrite::WriteVertexHeavyModel(w, 256ll << 20);
    });
    tmdwrite::WriteFile(many, [](tmdwrite::TTmdWriter& w) {
        w.Header();
        tmdwrite::WriteChunkHeavyModel(w, 1000000);
    });
    const double heavyMB = double(std::filesystem::file_size(heavy)) / (1 << 20);
    std::printf("vertex-heavy model: %.1f MB\n", heavyMB);
    {
        TForm1 form(settings);
        form.show();
        form.OpenFile(heavy);
        Show(form);

        // 1. Entering the whole-file view against cp, alternately.
        std::vector<double> enter, cp, freshEnter, freshCp;
        for (int round = 0; round < 7; ++round) {
            cp.push_back(CopyWithCp(heavy, copy));
            enter.push_back(EnterWholeFile(form, heavy));
        }
        form.ByteTools().WholeFile().miWholeFile->setChecked(false);
        std::vector<double> freshSecond;
        for (int round = 0; round < 7; ++round) {
            freshCp.push_back(CopyWithCp(heavy, copy));
            ReadAgain(heavy);
            freshEnter.push_back(RunFresh(argv[0], folder.string(), heavy));
            freshSecond.push_back(FreshSecond);
        }
        std::printf("enter whole-file view, 256 MB   warm %8.1f ms   cp %8.1f ms   ratio %.2f\n",
                    Median(enter) * 1e3, Median(cp) * 1e3, Median(enter) / Median(cp));
        std::printf(
            "                                fresh %7.1f ms   cp %8.1f ms   ratio %.2f"
            "   (the same process again: %.1f ms)\n",
            Median(freshEnter) * 1e3, Median(freshCp) * 1e3, Median(freshEnter) / Median(freshCp),
            Median(freshSecond) * 1e3);

        // 3. Resident memory while scrolling through the whole file.
        form.ByteTools().WholeFile().miWholeFile->setChecked(true);
        Show(form);
        const std::int32_t size = form.edHex->FileSize();
        const long before = StatusKb("VmRSS");
        long low = before, high = before;
        for (int step = 0; step <= 2000; ++step) {
            form.edHex->MoveCaretToIndex(std::int32_t(std::int64_t(size) * step / 2000));
            for (int page = 0; page < 3; ++page) {
                QKeyEvent down(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
                QApplication::sendEvent(form.edHex, &down);
            }
            Show(form);
            const long rss = StatusKb("VmRSS");
            low = std::min(low, rss);
            high = std::max(high, rss);
        }
        const long after = StatusKb("VmRSS");
        std::printf(
            "scroll 2001 places x 3 pages    VmRSS before %ld kB, after %ld kB, range %ld..%ld kB (%+ld kB)\n",
            before, after, low, high, high - before);

        // 4. Search: an 8-byte pattern that is not in the file, over all of it.
        TOrnSearchQuery query;
        std::string error;
        ParseSearchQuery(skHexBytes, "DE AD BE EF 01 02 03 04", "", query, error);
        TOrnByteStore& store = form.edHex->Store();
        const TOrnByteReader reader = StoreReader(store);
        std::vector<double> forward, backward;
        std::int64_t hit = 0;
        for (int round = 0; round < 5; ++round) {
            forward.push_back(Seconds([&] { hit = SearchForward(reader, {0, size}, 0, query); }));
            backward.push_back(Seconds([&] {
                hit |= SearchBackward(reader, {0, size}, size, query);
            }));
        }
        TOrnSearchQuery value;
        ParseSearchQuery(skFloat32, "1e30", "0", value, error);  // in no vertex: a full scan
        const double floatTime = Seconds([&] { SearchForward(reader, {0, size}, 0, value); });
        const double gb = double(size) / 1e9;
        std::printf(
            "search 8 bytes, %s       forward %.2f GB/s   backward %.2f GB/s   float32 %.2f GB/s\n",
            hit == -1 ? "none found" : "FOUND?    ", gb / Median(forward), gb / Median(backward),
            gb / floatTime);
        form.ByteTools().WholeFile().miWholeFile->setChecked(false);

        // 2. The lookup of a caret move on a million chunks.
        TTmd tmd;
        tmd.LoadFromFile(many);
        TChunkIndex index;
        const double build = Seconds([&] { index = TChunkIndex(tmd.Chunks()); });
        const std::int64_t end = index.Spans().empty() ? 0 : index.Spans().front().End;
        std::mt19937 random(1);
        std::vector<std::int64_t> offsets(1000000);
        for (auto& o : offsets)
            o = std::int64_t(random() % std::uint64_t(end));
        std::int64_t sink = 0;
        const double all = Seconds([&] {
            for (const std::int64_t o : offsets)
                sink += index.Find(o);
        });
        // One at a time, as caret moves come: the spread, the slowest including the machine's
        // own interruptions.
        std::vector<double> single;
        for (int i = 0; i < 100000; ++i)
            single.push_back(Seconds([&] { sink += index.Find(offsets[std::size_t(i)]); }));
        std::sort(single.begin(), single.end());
        auto at = [&](double q) {
            return single[std::size_t(q * double(single.size() - 1))] * 1e6;
        };
        std::printf(
            "lookup, %zu chunks          build %.1f ms   %.0f ns per lookup in a loop  (%lld)\n",
            index.Spans().size(), build * 1e3, all / double(offsets.size()) * 1e9,
            static_cast<long long>(sink % 10));
        std::printf(
            "  one lookup at a time, us: median %.2f  p99 %.2f  p99.9 %.2f  p99.99 %.2f  slowest %.2f\n",
            at(0.5), at(0.99), at(0.999), at(0.9999), single.back() * 1e6);
        // The same timing around nothing: what the clock and the machine add by themselves.
        for (double& t : single)
            t = Seconds([&] { sink += 1; });
        std::sort(single.begin(), single.end());
        std::printf(
            "  the same around nothing, us: median %.2f  p99 %.2f  p99.9 %.2f  p99.99 %.2f  slowest %.2f\n",
            at(0.5), at(0.99), at(0.999), at(0.9999), single.back() * 1e6);

        form.OpenFile(many);
        form.ByteTools().WholeFile().miWholeFile->setChecked(true);
        Show(form);
        std::vector<double> moves;
        for (int i = 0; i < 200; ++i)
            moves.push_back(Seconds([&] {
                form.edHex->MoveCaretToIndex(std::int32_t(offsets[std::size_t(i)]));
                Show(form);
            }));
        std::printf("caret move in the window, tree following: median %.2f ms, slowest %.2f ms\n",
                    Median(moves) * 1e3, *std::max_element(moves.begin(), moves.end()) * 1e3);
        form.ByteTools().WholeFile().miWholeFile->setChecked(false);
    }
    // VELMARO_BENCH_KEEP=1 leaves the models for runs of --enter-once.
    if (!std::getenv("VELMARO_BENCH_KEEP"))
        for (const std::string& f :
             {settings, heavy, many, (folder / "bytetools_fresh.ini").string()})
            std::filesystem::remove(f);
    return 0;
}
