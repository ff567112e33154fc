#include "PrivateDisplay.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

TPrivateDisplay::TPrivateDisplay()
{
    const char* display = std::getenv("DISPLAY");
    if (display && *display)
        return;
    int fds[2];
    if (pipe(fds) != 0)
        return;
    const pid_t pid = fork();
    if (pid == 0) {
        // The server ends with this process, however it ends, and writes nothing of its own.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        // Without -noreset the server resets whenever its last client leaves, and drops a
        // client that connects meanwhile.
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten",
               "tcp", "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    // The number comes first and the newline in a second write: read up to the newline.
    std::string text;
    char c;
    while (pid > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
        text += c;
    close(fds[0]);
    if (pid < 0)
        return;
    FServer = pid;
    if (!text.empty())
        setenv("DISPLAY", (":" + text).c_str(), 1);
}

TPrivateDisplay::~TPrivateDisplay()
{
    if (FServer > 0) {
        kill(FServer, SIGTERM);
        waitpid(FServer, nullptr, 0);
    }
}
