#include "Dump.h"

#include <clocale>
#include <cstdio>

int main(int argc, char** argv)
{
    // Numbers in the lines use the user's decimal separator, as the window does.
    std::setlocale(LC_NUMERIC, "");
    return RunDump(argc, argv, stdout, stderr);
}
