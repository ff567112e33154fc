#include "Dump.h"

#include <clocale>
#include <csignal>
#include <cstdio>

int main(int argc, char** argv)
{
    // Numbers in the lines use the user's decimal separator, as the window does.
    std::setlocale(LC_NUMERIC, "");
    // An output past the file-size limit is a write error to report, not the end of the process.
    std::signal(SIGXFSZ, SIG_IGN);
    return RunDump(argc, argv, stdout, stderr);
}
