// The preview tests draw with OpenGL, which Qt offers only on an X display, also on the
// offscreen platform: without one, the tests start a private Xvfb. The renderer tests draw
// offscreen; QOpenGLWidget needs the xcb platform (Qt's offscreen platform lacks it).
#include <QApplication>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

pid_t StartPrivateDisplay()
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        // The server ends with the tests, however they end, and writes nothing of its own.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    // The number comes first and the newline in a second write: read up to the newline.
    std::string text;
    char c;
    while (pid > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
        text += c;
    close(fds[0]);
    if (pid < 0 || text.empty())
        return -1;
    setenv("DISPLAY", (":" + text).c_str(), 1);
    return pid;
}

}  // namespace

int main(int argc, char** argv)
{
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        listing = listing || std::strcmp(argv[i], "--gtest_list_tests") == 0;
    if (listing)
        qputenv("QT_QPA_PLATFORM", "offscreen");   // listing draws nothing
    else if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", VELMARO_TEST_PLATFORM);
    pid_t display = -1;
    if (!listing && qEnvironmentVariableIsEmpty("DISPLAY"))
        display = StartPrivateDisplay();
    int result = 1;
    {
        QApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
    }
    if (display > 0) {
        kill(display, SIGTERM);
        waitpid(display, nullptr, 0);
    }
    return result;
}
