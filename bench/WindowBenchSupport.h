#pragma once
// What the window's benchmarks share: the offscreen platform unless one is set, and error
// boxes printed (and counted) instead of waiting for a person.
#include "UMain.h"

#include <QApplication>

#include <cstdio>

namespace bench {

inline void OffscreenUnlessSet()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

// Error boxes go to the standard error; errors, when given, counts them.
inline void PrintErrorBoxes(int* errors = nullptr)
{
    TForm1::ShowErrorBox = [errors](QWidget*, const QString& message) {
        std::fprintf(stderr, "error: %s\n", message.toUtf8().constData());
        if (errors)
            ++*errors;
    };
}

}  // namespace bench
