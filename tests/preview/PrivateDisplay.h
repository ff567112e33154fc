#pragma once
// OpenGL through Qt needs an X display, also on the offscreen platform. Without one, a
// private Xvfb is started for this process (and ends with it); DISPLAY names it.
#include <sys/types.h>

class TPrivateDisplay {
public:
    // Starts a server only when DISPLAY is empty.
    TPrivateDisplay();
    ~TPrivateDisplay();
    TPrivateDisplay(const TPrivateDisplay&) = delete;
    TPrivateDisplay& operator=(const TPrivateDisplay&) = delete;

private:
    pid_t FServer = -1;
};
