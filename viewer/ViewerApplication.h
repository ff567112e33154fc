#pragma once
// The viewer's application object. An allocation that fails inside Qt's own code (laying out
// or painting a huge tree, starting a thread) throws where no handler of ours can catch it;
// it is caught here, as the event that raised it ends, and reported once the event loop is
// back: the windows let their model go and the usual error box says "Out of memory".
// Qt's pool of threads is started at once and kept, because its painter hands parts of big
// images to the pool and waits for them: a thread that cannot be made later, once the
// address space is used up, would leave the window waiting for good.
#include <QApplication>

class TViewerApplication : public QApplication {
    Q_OBJECT
public:
    TViewerApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

signals:
    // Sent from the event loop after an allocation failed in an event; not again until its
    // receivers have returned.
    void AllocationFailed();

private:
    void ReportAllocationFailure();
    static void KeepPoolThreads();

    bool FFailurePending = false;
};
