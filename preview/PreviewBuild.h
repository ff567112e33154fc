#pragma once
// Builds the preview's scene of a loaded model on a thread of its own, so that the window
// shows the model's trees while it runs. The build started last wins: one started while
// another runs supersedes it, and the older one's result is dropped when it ends. Results
// come back on the thread that made the builder, through its event loop.
#include "PreviewRenderer.h"
#include "PreviewScene.h"
#include "Scene.h"

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

class QObject;
class TTmd;

// The preview's view with everything it points into: the model's chunks and arrays, the
// scene's own.
struct TPreviewBuilt {
    std::shared_ptr<const TTmd> Model;
    std::shared_ptr<const TScene> Scene;
    TPreviewScene View;                      // views Scene
    std::vector<TPreviewMeshPrep> Prepared;  // of View, for the renderer's upload; may be empty

    // The view of a scene built before.
    static std::shared_ptr<TPreviewBuilt> Of(std::shared_ptr<const TTmd> model,
                                             std::shared_ptr<const TScene> scene);
};

class TPreviewBuilder {
public:
    // Either the scene or, when the build failed, why.
    using TOnBuilt =
        std::function<void(std::shared_ptr<TPreviewBuilt> built, std::exception_ptr error)>;
    // Gives the model's scene, on the builder's thread.
    using TSceneSource = std::function<std::shared_ptr<const TScene>()>;

    explicit TPreviewBuilder(TOnBuilt onBuilt);
    // Waits for a running build, whose result is dropped.
    ~TPreviewBuilder();
    TPreviewBuilder(const TPreviewBuilder&) = delete;
    TPreviewBuilder& operator=(const TPreviewBuilder&) = delete;

    // Builds the scene of model, which the build keeps alive until it ends.
    void Start(std::shared_ptr<const TTmd> model, std::string modelPath);
    // The same with the scene taken from source; a source never run is destroyed when its
    // build is superseded or cancelled.
    void Start(std::shared_ptr<const TTmd> model, TSceneSource source);
    // The result of the build started last will not come.
    void Cancel();
    // A build was started whose result has neither come nor been cancelled.
    bool Pending() const { return FPending; }

private:
    struct TRequest {
        std::shared_ptr<const TTmd> Model;
        TSceneSource Source;
        std::uint64_t Number = 0;
    };
    void Run();
    void Deliver(std::uint64_t number, std::shared_ptr<TPreviewBuilt> built,
                 std::exception_ptr error);

    TOnBuilt FOnBuilt;
    std::unique_ptr<QObject> FContext;  // results are posted to it; they die with it
    bool FPending = false;
    std::uint64_t FStarted = 0;

    std::mutex FMutex;
    std::condition_variable FWake;
    std::optional<TRequest> FWaiting;
    std::uint64_t FWanted = 0;  // the number of the build whose result is wanted, 0: none
    bool FStop = false;
    std::thread FThread;
};
