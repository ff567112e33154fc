// Memory of the window's chunk tree per chunk, beyond the loaded model itself. Each figure
// comes from a fresh process that opens the same file of Count empty chunks: once with
// LoadFromFile alone, once in the window with the chunk tree shown; and one more fresh
// window opens the sample, the baseline a user meets. Reported: heap in use after the open,
// the peak resident size (the tree's transient cost included), and the window's peak with
// the chunks above its peak with the sample (bound: 100 MB for 1,000,000 chunks). The
// processes set the allocator as the viewer does.
// Run: tree_memory_bench [chunk count] [folder for its file]   (on the offscreen platform unless set)
#include "ProcessMemory.h"
#include "TmdWriter.h"
#include "UMain.h"
#include "zeltmdlib.h"

#include <QApplication>
#include <QTreeView>

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

struct TFigures {
    double HeapBytes = 0;  // in use after the open
    double PeakBytes = 0;  // peak resident size of the process
};

double HeapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks) + double(info.hblkhd);
}

double PeakResident()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atof(line.c_str() + 6) * 1024.0;
    return 0;
}

// Runs in the child: opens the file one way and writes the two figures to fd.
int Measure(const char* way, const std::string& file, int fd, int argc, char** argv)
{
    TuneProcessMemory();
    QApplication app(argc, argv);
    TFigures f;
    if (std::strcmp(way, "model") == 0) {
        TTmd tmd;
        tmd.LoadFromFile(file);
        f = {HeapInUse(), PeakResident()};
    } else {
        TForm1::ShowErrorBox = [](QWidget*, const QString& message) {
            std::fprintf(stderr, "error: %s\n", message.toUtf8().constData());
        };
        TForm1 form((std::filesystem::path(file).parent_path() / "tree_memory.ini").string());
        form.show();
        QApplication::processEvents();
        form.OpenFile(file);
        QApplication::processEvents();
        form.tvChunkList->viewport()->repaint();
        f = {HeapInUse(), PeakResident()};
    }
    return ::write(fd, &f, sizeof f) == ssize_t(sizeof f) ? 0 : 1;
}

TFigures InFreshProcess(const char* way, const std::string& file, int argc, char** argv)
{
    int fds[2];
    if (::pipe(fds) != 0)
        std::exit(1);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        ::_exit(Measure(way, file, fds[1], argc, argv));
    }
    ::close(fds[1]);
    TFigures f;
    const bool got = ::read(fds[0], &f, sizeof f) == ssize_t(sizeof f);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!got || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "error: the %s run failed\n", way);
        std::exit(1);
    }
    return f;
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const std::int32_t count = argc > 1 ? std::atoi(argv[1]) : 5000000;
    const std::filesystem::path folder =
        argc > 2 ? argv[2] : std::filesystem::temp_directory_path();
    const std::string file = (folder / "tree_memory.TMD").string();
    tmdwrite::WriteFile(file, [count](tmdwrite::TTmdWriter& w) {
        w.Header();
        for (std::int32_t i = 0; i < count; ++i)
            w.ChunkHeader(0x0007, 8);
    });
    const std::string sample = (folder / "tree_memory_sample.TMD").string();
    tmdwrite::WriteFile(sample, tmdwrite::WriteSampleFile);
    const TFigures model = InFreshProcess("model", file, argc, argv);
    const TFigures window = InFreshProcess("window", file, argc, argv);
    const TFigures baseline = InFreshProcess("window", sample, argc, argv);
    std::printf("%d empty chunks, file %.1f MB\n", count,
                double(std::filesystem::file_size(file)) / 1e6);
    std::printf("model alone:  heap %8.1f MB   peak resident %8.1f MB\n", model.HeapBytes / 1e6,
                model.PeakBytes / 1e6);
    std::printf("window:       heap %8.1f MB   peak resident %8.1f MB\n", window.HeapBytes / 1e6,
                window.PeakBytes / 1e6);
    std::printf("the sample:   heap %8.1f MB   peak resident %8.1f MB\n", baseline.HeapBytes / 1e6,
                baseline.PeakBytes / 1e6);
    const double above = (window.PeakBytes - baseline.PeakBytes) / 1e6;
    const double bound = 100.0 * count / 1e6;
    std::printf("above the sample's peak: %.1f MB (bound %.1f MB): %s\n", above, bound,
                above <= bound ? "met" : "MISSED");
    std::printf(
        "tree per chunk: heap %.1f bytes, peak %.1f bytes (model itself: heap %.1f bytes)\n",
        (window.HeapBytes - model.HeapBytes) / count, (window.PeakBytes - model.PeakBytes) / count,
        model.HeapBytes / count);
    std::filesystem::remove(file);
    std::filesystem::remove(sample);
    std::filesystem::remove(folder / "tree_memory.ini");
    return 0;
}
