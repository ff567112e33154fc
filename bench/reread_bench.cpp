// 表示 > 再解析 on the 256 MB vertex-heavy model: reading the whole-file view's edited bytes as
// the window's model against opening the same file, both until the window is drawn again.
// Target: the re-read takes at most 1.2 times the open. Each pair runs in a fresh process
// (fresh memory, as a person meets it) and warm in this one; inputs are read again right
// before they are timed.
// Run: reread_bench [folder for its files]   (on the offscreen platform unless set)
//      reread_bench --once FOLDER FILE          one open and one re-read in this fresh process
#include "BenchSupport.h"
#include "ByteTools.h"
#include "OpenModel.h"
#include "OrnBinEditor.h"
#include "OrnByteStore.h"
#include "TmdWriter.h"
#include "UMain.h"
#include "WholeFileView.h"
#include "WindowBenchSupport.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTreeView>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using bench::Median;
using bench::ReadAgain;
using bench::Seconds;

int Errors = 0;

void Show(TForm1& form)
{
    QApplication::processEvents();
    form.edHex->viewport()->repaint();
    form.tvChunkList->viewport()->repaint();
    form.tvBone->viewport()->repaint();
}

double Open(TForm1& form, const std::string& file)
{
    form.ByteTools().WholeFile().miWholeFile->setChecked(false);
    ReadAgain(file);
    return Seconds([&] {
        form.OpenFile(file);
        Show(form);
    });
}

// Edits one byte in the middle of the whole file (a vertex), then times the re-read.
double Reread(TForm1& form)
{
    form.ByteTools().WholeFile().miWholeFile->setChecked(true);
    TOrnBinEditor* hex = form.edHex;
    const std::int32_t middle = hex->FileSize() / 2;
    hex->WriteBytes(middle, std::string(1, char(hex->ReadBytes(middle, 1)[0] ^ 1)));
    hex->Store().FlushCache();
    ReadAgain(HandlePath(hex->TempHandle()));
    emit form.ViewMenu()->aboutToShow();
    const double t = Seconds([&] {
        form.miReparse->trigger();
        Show(form);
    });
    if (!form.Model().Reread() || form.tvChunkList->model()->rowCount() == 0) {
        std::fprintf(stderr, "error: the bytes were not read as the model\n");
        ++Errors;
    }
    return t;
}

int Once(const std::string& folder, const std::string& file)
{
    TForm1 form((std::filesystem::path(folder) / "reread_fresh.ini").string());
    form.show();
    Show(form);
    const double open = Open(form, file);
    const double reread = Reread(form);
    form.ByteTools().WholeFile().miWholeFile->setChecked(false);
    std::printf("%.6f %.6f\n", open, reread);
    return Errors ? 1 : 0;
}

bool RunFresh(const char* self, const std::string& folder, const std::string& file, double& open,
              double& reread)
{
    const std::string command =
        std::string("'") + self + "' --once '" + folder + "' '" + file + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return false;
    const bool read = std::fscanf(pipe, "%lf %lf", &open, &reread) == 2;
    return ::pclose(pipe) == 0 && read;
}

}  // namespace

int main(int argc, char** argv)
{
    bench::OffscreenUnlessSet();
    QApplication app(argc, argv);
    bench::PrintErrorBoxes(&Errors);
    if (argc == 4 && std::strcmp(argv[1], "--once") == 0)
        return Once(argv[2], argv[3]);

    const std::filesystem::path folder =
        argc > 1 ? argv[1] : std::filesystem::temp_directory_path();
    const std::string heavy = (folder / "reread_vertices.TMD").string();
    tmdwrite::WriteFile(heavy, [](tmdwrite::TTmdWriter& w) {
        w.Header();
        tmdwrite::WriteVertexHeavyModel(w, 256ll << 20);
    });
    std::printf("vertex-heavy model: %.1f MB\n",
                double(std::filesystem::file_size(heavy)) / (1 << 20));

    std::vector<double> freshOpen, freshReread, freshRatio;
    for (int round = 0; round < 15; ++round) {
        double open = 0, reread = 0;
        if (!RunFresh(argv[0], folder.string(), heavy, open, reread)) {
            std::fprintf(stderr, "error: a fresh run failed\n");
            ++Errors;
            continue;
        }
        freshOpen.push_back(open);
        freshReread.push_back(reread);
        freshRatio.push_back(reread / open);
    }
    std::vector<double> warmOpen, warmReread, warmRatio;
    {
        TForm1 form((folder / "reread_bench.ini").string());
        form.show();
        Open(form, heavy);  // untimed: the first open of this process
        Reread(form);
        for (int round = 0; round < 15; ++round) {
            warmOpen.push_back(Open(form, heavy));
            warmReread.push_back(Reread(form));
            warmRatio.push_back(warmReread.back() / warmOpen.back());
        }
        form.ByteTools().WholeFile().miWholeFile->setChecked(false);
    }
    if (!freshRatio.empty())
        std::printf(
            "re-read edited bytes, fresh process   open %8.1f ms   re-read %8.1f ms   "
            "ratio %s   (target <= 1.20)\n",
            1000 * Median(freshOpen), 1000 * Median(freshReread),
            bench::Spread(freshRatio).c_str());
    std::printf(
        "re-read edited bytes, warm            open %8.1f ms   re-read %8.1f ms   "
        "ratio %s   (target <= 1.20)\n",
        1000 * Median(warmOpen), 1000 * Median(warmReread), bench::Spread(warmRatio).c_str());
    return Errors ? 1 : 0;
}
