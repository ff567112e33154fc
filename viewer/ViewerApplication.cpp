#include "ViewerApplication.h"

#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>

namespace {

constexpr int PoolThreads = 4;     // enough for the painter's parts of an image
constexpr int PoolStartMs = 5000;  // a thread that did not start by then never will

}  // namespace

TViewerApplication::TViewerApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    KeepPoolThreads();
}

bool TViewerApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::bad_alloc&) {
        ReportAllocationFailure();
    }
    return false;
}

void TViewerApplication::ReportAllocationFailure()
{
    if (FFailurePending)
        return;
    try {
        FFailurePending = true;
        QTimer::singleShot(0, this, [this] {
            // Reported again next time, also when this report itself runs out of memory.
            const std::unique_ptr<bool, void (*)(bool*)> done(&FFailurePending,
                                                              [](bool* p) { *p = false; });
            emit AllocationFailed();
        });
    } catch (const std::bad_alloc&) {
        FFailurePending = false;
        std::fputs("Out of memory\n", stderr);
    }
}

void TViewerApplication::KeepPoolThreads()
{
    QThreadPool* pool = QThreadPool::globalInstance();
    const int count = std::clamp(QThread::idealThreadCount(), 1, PoolThreads);
    pool->setMaxThreadCount(count);
    pool->setExpiryTimeout(-1);
    // Every task waits until all have started, so that each runs on a thread of its own; the
    // semaphores are shared with the tasks, which may outlive this call should one not start.
    const auto started = std::make_shared<QSemaphore>();
    const auto go = std::make_shared<QSemaphore>();
    for (int i = 0; i < count; ++i)
        pool->start([started, go] {
            started->release();
            go->acquire();
        });
    started->tryAcquire(count, PoolStartMs);
    go->release(count);
}
