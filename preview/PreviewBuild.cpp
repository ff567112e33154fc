/*
 * Runs scene builds one at a time on a worker thread and hands each wanted outcome back to the
 * builder's own thread. Start fills the single waiting slot and wakes Run, which takes the request
 * out, builds with the mutex released and posts Deliver through FContext's event loop. FMutex
 * guards the slot, FWanted and FStop, while FPending stays outside it because the worker does not
 * touch it.
 */
#include "PreviewBuild.h"

#include "zeltmdlib.h"

#include <QObject>

std::shared_ptr<TPreviewBuilt> TPreviewBuilt::Of(std::shared_ptr<const TTmd> model,
                                                 std::shared_ptr<const TScene> scene)
{
    auto built = std::make_shared<TPreviewBuilt>();
    built->Model = std::move(model);
    built->Scene = std::move(scene);
    // Taken from the member, since scene has just been moved from; the view points into what
    // built->Scene owns.
    built->View = PreviewSceneOf(*built->Scene);
    return built;
}

TPreviewBuilder::TPreviewBuilder(TOnBuilt onBuilt)
    : FOnBuilt(std::move(onBuilt)), FContext(std::make_unique<QObject>())
{}

TPreviewBuilder::~TPreviewBuilder()
{
    {
        const std::lock_guard lock(FMutex);
        FStop = true;
        FWaiting.reset();
        FWanted = 0;
    }
    FWake.notify_one();
    if (FThread.joinable())
        FThread.join();
    FContext.reset();  // with the results posted to it and not yet delivered
}

void TPreviewBuilder::Start(std::shared_ptr<const TTmd> model, std::string modelPath)
{
    TSceneSource source = [model, path = std::move(modelPath)] {
        return std::make_shared<const TScene>(BuildScene(*model, path));
    };
    // The source holds its own copy of model, so the parameter can be moved on here.
    Start(std::move(model), std::move(source));
}

void TPreviewBuilder::Start(std::shared_ptr<const TTmd> model, TSceneSource source)
{
    {
        const std::lock_guard lock(FMutex);
        // Replaces a request not yet taken: of three quick starts the middle one may never be
        // built. Numbers begin at 1, which leaves 0 free to mean none.
        FWaiting = TRequest{std::move(model), std::move(source), ++FStarted};
        FWanted = FStarted;
    }
    FPending = true;
    if (!FThread.joinable())
        FThread = std::thread([this] { Run(); });
    FWake.notify_one();
}

void TPreviewBuilder::Cancel()
{
    {
        const std::lock_guard lock(FMutex);
        FWaiting.reset();
        FWanted = 0;
    }
    FPending = false;
}

void TPreviewBuilder::Run()
{
    for (;;) {
        TRequest request;
        {
            std::unique_lock lock(FMutex);
            FWake.wait(lock, [this] { return FStop || FWaiting; });
            if (FStop)
                return;
            request = std::move(*FWaiting);
            FWaiting.reset();
        }
        std::shared_ptr<TPreviewBuilt> built;
        std::exception_ptr error;
        try {
            built = TPreviewBuilt::Of(request.Model, request.Source());
            built->Prepared = PrepareMeshes(built->View);
        } catch (...) {
            built.reset();
            error = std::current_exception();
        }
        const std::uint64_t number = request.Number;
        request = {};  // a source holds what it builds from: it goes once it has given it
        {
            const std::lock_guard lock(FMutex);
            if (FStop || number != FWanted)
                continue;  // superseded: the result goes, and with it the model it held
        }
        try {
            // The context lives until this thread has ended.
            QMetaObject::invokeMethod(
                FContext.get(), [this, number, built, error] { Deliver(number, built, error); },
                Qt::QueuedConnection);
        } catch (...) {
            // No memory to post the result: the preview goes on waiting for it.
        }
    }
}

void TPreviewBuilder::Deliver(std::uint64_t number, std::shared_ptr<TPreviewBuilt> built,
                              std::exception_ptr error)
{
    {
        const std::lock_guard lock(FMutex);
        // A Start or Cancel may have come after the result was posted, so the number is checked
        // once more on this side.
        if (number != FWanted)
            return;
        FWanted = 0;
    }
    // Cleared before the callback, so that a Start made from inside it leaves the builder pending.
    FPending = false;
    if (FOnBuilt)
        FOnBuilt(std::move(built), std::move(error));
}
