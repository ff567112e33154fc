// Runs the widget tests on the offscreen platform, with the shared search-text block, the
// message sockets and the temporary files in folders of this run only, so that parallel
// runs and other programs never meet them.
#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

int RunSearchTextChild();  // WidgetTest.cpp

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // A child started by the two-process test already has its folders.
    if (!std::getenv("VELMARO_HEXWIDGET_CHILD")) {
        char runtime[] = "/tmp/hexwidget-run-XXXXXX";
        char temp[] = "/tmp/hexwidget-tmp-XXXXXX";
        if (!::mkdtemp(runtime) || !::mkdtemp(temp))
            return 2;
        ::setenv("XDG_RUNTIME_DIR", runtime, 1);
        ::setenv("TMPDIR", temp, 1);
    }
    QApplication app(argc, argv);
    QApplication::setCursorFlashTime(0);  // a steady caret; the blink test sets its own
    if (std::getenv("VELMARO_HEXWIDGET_CHILD"))
        return RunSearchTextChild();
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    {
        std::error_code ec;
        std::filesystem::remove_all(std::getenv("XDG_RUNTIME_DIR"), ec);
        std::filesystem::remove_all(std::getenv("TMPDIR"), ec);
    }
    return result;
}
