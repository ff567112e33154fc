// The preview tests draw with OpenGL, which Qt offers only on an X display, also on the
// offscreen platform: without one, the tests start a private Xvfb. The renderer tests draw
// offscreen; QOpenGLWidget needs the xcb platform (Qt's offscreen platform lacks it).
#include "PrivateDisplay.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <cstring>
#include <dlfcn.h>
#include <link.h>
#include <memory>

namespace {

// Keeps every library loaded so far in memory to the end, the OpenGL driver Qt loaded
// among them: the leak checker at exit then names the driver's own leaks, which the
// suppressions leave out, instead of addresses in an unloaded library.
void KeepLoadedLibraries()
{
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void*) {
            if (info->dlpi_name && *info->dlpi_name)
                dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}

}  // namespace

// The sanitizer's record of the dynamic TLS blocks that __tls_get_addr hands out goes wrong for
// the OpenGL driver's blocks with this C library (a block starting at a small bogus address),
// and the leak check at exit then crashes scanning it. The blocks are heap memory, still reached
// through each thread's own TLS, so the check misses nothing without the record.
extern "C" const char* __asan_default_options()
{
    return "intercept_tls_get_addr=0";
}

int main(int argc, char** argv)
{
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        listing = listing || std::strcmp(argv[i], "--gtest_list_tests") == 0;
    if (listing)
        qputenv("QT_QPA_PLATFORM", "offscreen");  // listing draws nothing
    else if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", VELMARO_TEST_PLATFORM);
    std::unique_ptr<TPrivateDisplay> display;
    if (!listing)
        display = std::make_unique<TPrivateDisplay>();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    KeepLoadedLibraries();
    return result;
}
