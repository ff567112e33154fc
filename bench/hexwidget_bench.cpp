// Memory and buffer-file reads of the hex view widget while it shows and scrolls a payload.
//
//   hexwidget_bench [folder]          runs every measurement, the payloads in folder
//   hexwidget_bench --rss SIZE folder one memory case (run by the first form in a child)
//
// Memory: the resident set of a process that loads SIZE bytes from a file, shows them and
// scrolls through all of them (thumb jumps over the whole range and pages from the top),
// for 1 KB and for 256 MB. Reads: how many times the cache is filled from the buffer file
// while paging down screen by screen, with the caret (Page Down) and with the scroll bar.
#include "BenchSupport.h"
#include "OrnBinEditor.h"
#include "Streams.h"

#include <QApplication>
#include <QKeyEvent>
#include <QScrollBar>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

// kB of a field of /proc/self/status ("VmRSS", "VmHWM").
long StatusKb(const char* field)
{
    return static_cast<long>(bench::StatusBytes(field) / 1024);
}

std::string MakePayload(const std::string& folder, long long size)
{
    const std::string path = folder + "/hexwidget_bench_" + std::to_string(size) + ".bin";
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::vector<char> block(1 << 20);
    unsigned x = 12345;
    for (char& c : block) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 16);
    }
    for (long long left = size; left > 0;) {
        const long long part = std::min<long long>(left, static_cast<long long>(block.size()));
        out.write(block.data(), part);
        left -= part;
    }
    return path;
}

void Load(TOrnBinEditor& ed, const std::string& path)
{
    TFileStream stream(path);
    ed.LoadFromStream(stream, stream.Size());
}

void PressKey(TOrnBinEditor& ed, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(&ed, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(&ed, &release);
}

// Shows the editor and waits until it has painted once.
void ShowEditor(TOrnBinEditor& ed)
{
    ed.resize(700, 300);
    ed.show();
    ed.setFocus();
    QApplication::processEvents();
    ed.viewport()->repaint();
}

int RssCase(long long size, const std::string& folder)
{
    const std::string path = MakePayload(folder, size);
    TOrnBinEditor ed;
    ShowEditor(ed);
    Load(ed, path);
    QScrollBar* bar = ed.verticalScrollBar();
    // Thumb jumps spread over the whole payload, each painted.
    const int jumps = 2000;
    for (int i = 0; i <= jumps; ++i) {
        const long long span = bar->maximum() - bar->minimum();
        bar->setSliderPosition(bar->minimum() + static_cast<int>(span * i / jumps));
        ed.viewport()->repaint();
    }
    // Then pages from the top with the caret, each painted.
    PressKey(ed, Qt::Key_Home);
    for (int i = 0; i < 500; ++i) {
        PressKey(ed, Qt::Key_PageDown);
        ed.viewport()->repaint();
    }
    QApplication::processEvents();
    std::printf("%ld %ld\n", StatusKb("VmRSS"), StatusKb("VmHWM"));
    std::remove(path.c_str());
    return 0;
}

// Runs one memory case in a child process and reads its two figures.
bool RunRssChild(const char* self, long long size, const std::string& folder, long& rss, long& hwm)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return false;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], STDOUT_FILENO);
        ::close(fds[0]);
        ::close(fds[1]);
        const std::string sizeText = std::to_string(size);
        ::execl(self, self, "--rss", sizeText.c_str(), folder.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    std::string out;
    char buf[256];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0)
        out.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return std::sscanf(out.c_str(), "%ld %ld", &rss, &hwm) == 2 && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

void ReadsWhilePaging(const std::string& folder)
{
    const long long size = 256LL << 20;
    const std::string path = MakePayload(folder, size);
    TOrnBinEditor ed;
    ShowEditor(ed);
    Load(ed, path);
    ed.viewport()->repaint();
    const std::int32_t page = ed.VisibleRowCount();

    const int screens = 20000;
    std::int64_t before = ed.CacheFills();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < screens; ++i) {
        PressKey(ed, Qt::Key_PageDown);
        ed.viewport()->repaint();
    }
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const std::int64_t keyReads = ed.CacheFills() - before;

    PressKey(ed, Qt::Key_Home);
    QScrollBar* bar = ed.verticalScrollBar();
    bar->setSliderPosition(bar->minimum());
    ed.viewport()->repaint();
    before = ed.CacheFills();
    for (int i = 0; i < screens; ++i) {
        bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        ed.viewport()->repaint();
    }
    const std::int64_t barReads = ed.CacheFills() - before;

    // Jumps far apart: every screen is new data.
    before = ed.CacheFills();
    const int jumps = 1000;
    for (int i = 0; i < jumps; ++i) {
        const long long span = bar->maximum() - bar->minimum();
        bar->setSliderPosition(bar->minimum() + static_cast<int>(span * i / jumps));
        ed.viewport()->repaint();
    }
    const std::int64_t jumpReads = ed.CacheFills() - before;

    std::printf("paging a 256 MB payload, %d rows a screen, %d screens each way:\n", page, screens);
    std::printf(
        "  Page Down (caret moves): %lld buffer-file reads, %.4f per screen, %.3f ms per screen\n",
        static_cast<long long>(keyReads), double(keyReads) / screens, ms / screens);
    std::printf("  scroll bar page down:    %lld buffer-file reads, %.4f per screen\n",
                static_cast<long long>(barReads), double(barReads) / screens);
    std::printf("  %d thumb jumps over the whole payload: %lld reads, %.3f per screen\n", jumps,
                static_cast<long long>(jumpReads), double(jumpReads) / jumps);
    std::remove(path.c_str());
}

}  // namespace

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (argc == 4 && std::string(argv[1]) == "--rss") {
        QApplication app(argc, argv);
        return RssCase(std::atoll(argv[2]), argv[3]);
    }
    const std::string folder = argc > 1 ? argv[1] : "/tmp";

    long smallRss = 0, smallHwm = 0, largeRss = 0, largeHwm = 0;
    if (!RunRssChild("/proc/self/exe", 1024, folder, smallRss, smallHwm) ||
        !RunRssChild("/proc/self/exe", 256LL << 20, folder, largeRss, largeHwm)) {
        std::fprintf(stderr, "a memory case failed\n");
        return 1;
    }
    std::printf("resident memory after showing and scrolling through the payload:\n");
    std::printf("  1 KB payload:   VmRSS %ld kB, peak VmHWM %ld kB\n", smallRss, smallHwm);
    std::printf("  256 MB payload: VmRSS %ld kB, peak VmHWM %ld kB\n", largeRss, largeHwm);
    std::printf("  difference:     VmRSS %+ld kB, peak %+ld kB\n", largeRss - smallRss,
                largeHwm - smallHwm);

    QApplication app(argc, argv);
    ReadsWhilePaging(folder);
    return 0;
}
