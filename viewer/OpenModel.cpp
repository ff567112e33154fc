/*
 * Loads a model and hands out what is derived from it: the scene, the chunk index and the check's
 * report are made when first asked for and kept until Drop clears them. Load, Unload and Reread
 * drop these before they replace or empty the model, because they refer to its chunks. The scene
 * goes through a TSceneOnce, so the window and a thread holding a SceneSource function share one
 * build. A model handed out that way is marked shared, and Unshare then swaps in a fresh object,
 * leaving the old one to the build that may be reading it.
 */
#include "OpenModel.h"

#include "ChunkIndex.h"
#include "Scene.h"
#include "Errors.h"
#include "Files.h"
#include "zeltmdlib.h"

#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>

// The one build of a model's scene, whichever thread comes first. A build may be taken for
// a thread that runs it later; whoever asks before it has started builds it instead, and
// whoever asks while it runs waits for it, which is never longer than building it again.
class TSceneOnce {
public:
    TSceneOnce(std::shared_ptr<const TTmd> tmd, std::string path,
               std::shared_ptr<std::atomic<std::int64_t>> builds)
        : FTmd(std::move(tmd)), FPath(std::move(path)), FBuilds(std::move(builds))
    {}

    std::shared_ptr<const TScene> Get()
    {
        std::unique_lock lock(FMutex);
        // Only sRunning makes a caller wait. In sTaken the caller builds the scene itself, so a
        // thread that has not started yet cannot hold it up; that thread later finds sRunning or
        // sDone and gets the same result.
        FChanged.wait(lock, [this] { return FState != sRunning; });
        if (FState != sDone) {
            FState = sRunning;
            // Build locks FMutex again to store its result, and Built and Pending must be able to
            // answer during a long build.
            lock.unlock();
            return Build();
        }
        if (FError)
            std::rethrow_exception(FError);
        return FScene;
    }

    // Takes the build for a thread that runs it later; false when it is taken or done.
    bool Take()
    {
        const std::lock_guard lock(FMutex);
        if (FState != sFree)
            return false;
        FState = sTaken;
        return true;
    }
    // Gives a taken build back unbuilt.
    void Release()
    {
        const std::lock_guard lock(FMutex);
        if (FState == sTaken)
            FState = sFree;
    }

    // Null until a build has ended, and also after one that failed.
    std::shared_ptr<const TScene> Built() const
    {
        const std::lock_guard lock(FMutex);
        return FScene;
    }
    bool Pending() const
    {
        const std::lock_guard lock(FMutex);
        return FState == sTaken || FState == sRunning;
    }

private:
    // A failure is every asker's, as a scene would be.
    std::shared_ptr<const TScene> Build()
    {
        std::shared_ptr<const TScene> scene;
        std::exception_ptr error;
        try {
            scene = std::make_shared<const TScene>(BuildScene(*FTmd, FPath));
            // Reached only when BuildScene returns, so failed builds are not counted.
            ++*FBuilds;
        } catch (...) {
            error = std::current_exception();
        }
        {
            // Result and state change under one lock: a waiter that sees sDone also sees the scene
            // or error that belongs to it.
            const std::lock_guard lock(FMutex);
            FScene = scene;
            FError = error;
            FState = sDone;
        }
        FChanged.notify_all();
        if (error)
            std::rethrow_exception(error);
        return scene;
    }

    enum TState { sFree, sTaken, sRunning, sDone };

    // Shared ownership keeps the chunks and the counter alive for a build that outlasts the
    // TOpenModel it came from.
    const std::shared_ptr<const TTmd> FTmd;
    const std::string FPath;
    const std::shared_ptr<std::atomic<std::int64_t>> FBuilds;
    mutable std::mutex FMutex;
    std::condition_variable FChanged;
    TState FState = sFree;
    std::shared_ptr<const TScene> FScene;
    std::exception_ptr FError;
};

TOpenModel::TOpenModel() : FTmd(std::make_shared<TTmd>()) {}

TOpenModel::~TOpenModel()
{
    CloseBytes();
}

std::string HandlePath(int handle)
{
    return "/proc/self/fd/" + std::to_string(handle);
}

void TOpenModel::CloseBytes()
{
    if (FBytesHandle >= 0)
        ::close(FBytesHandle);
    FBytesHandle = -1;
    FBytesPath.clear();
}

void TOpenModel::Drop()
{
    // The findings and the index point into the chunks, the scene too.
    FCheck.reset();
    FFailedTmd.reset();
    FIndex.reset();
    FScene.reset();
    FLoaded = false;
}

void TOpenModel::Unshare()
{
    if (FShared)
        FTmd = std::make_shared<TTmd>();
    FShared = false;
}

void TOpenModel::Load(const std::string& fileName)
{
    Drop();
    CloseBytes();
    Unshare();
    FFileName = fileName;
    try {
        FTmd->LoadFromFile(FFileName);
    } catch (...) {
        FTmd->Clear();
        throw;
    }
    FLoaded = true;
}

// Unlike Close, this keeps a re-read handle open, so BytesPath still names those bytes.
void TOpenModel::Unload()
{
    Drop();
    Unshare();
    FTmd->Clear();
}

void TOpenModel::Close()
{
    Unload();
    CloseBytes();
    FFileName.clear();
}

void TOpenModel::Reread(int handle, const std::function<void()>& dropViews)
{
    // The duplicate keeps the bytes reachable after the caller closes its own handle.
    const int own = ::fcntl(handle, F_DUPFD_CLOEXEC, 0);
    if (own < 0)
        throw EFOpenError(HandlePath(handle));
    // Read into a separate object, so a failure leaves the current model, its derived data and the
    // old handle untouched. dropViews runs while the old chunks still exist; they are let go only
    // after it returns.
    auto tmd = std::make_shared<TTmd>();
    try {
        tmd->LoadFromFile(HandlePath(own));
        dropViews();
    } catch (...) {
        ::close(own);
        throw;
    }
    Drop();
    CloseBytes();
    FTmd = std::move(tmd);
    FShared = false;
    FLoaded = true;
    FBytesHandle = own;
    FBytesPath = HandlePath(own);
}

TSceneOnce& TOpenModel::Once()
{
    if (!FScene)
        FScene = std::make_shared<TSceneOnce>(FTmd, FFileName, FSceneBuilds);
    return *FScene;
}

const TScene& TOpenModel::Scene()
{
    return *Once().Get();
}

std::shared_ptr<const TScene> TOpenModel::BuiltScene() const
{
    return FScene ? FScene->Built() : nullptr;
}

bool TOpenModel::SceneBuilding() const
{
    return FScene && FScene->Pending();
}

std::shared_ptr<const TTmd> TOpenModel::Share()
{
    FShared = true;
    return FTmd;
}

namespace {

// A build taken for another thread; given back when it is destroyed without having run.
struct TTakenBuild {
    // Declared before Owner, whose initializer calls Take through it.
    std::shared_ptr<TSceneOnce> Once;
    bool Owner;
    explicit TTakenBuild(std::shared_ptr<TSceneOnce> once)
        : Once(std::move(once)), Owner(Once->Take())
    {}
    ~TTakenBuild()
    {
        if (Owner)
            Once->Release();
    }
    TTakenBuild(const TTakenBuild&) = delete;
    TTakenBuild& operator=(const TTakenBuild&) = delete;
};

}  // namespace

std::function<std::shared_ptr<const TScene>()> TOpenModel::SceneSource()
{
    Share();
    Once();
    // Copies of the returned function share this one object, so an unused build is given back when
    // the last copy goes.
    auto taken = std::make_shared<TTakenBuild>(FScene);
    return [taken] { return taken->Once->Get(); };
}

const TChunkIndex& TOpenModel::Index()
{
    if (!FIndex)
        FIndex = std::make_unique<TChunkIndex>(FTmd->Chunks());
    return *FIndex;
}

const TCheckReport& TOpenModel::Check()
{
    if (!FCheck) {
        if (FLoaded) {
            // A size is passed only for re-read bytes, which FFileName does not name; otherwise it
            // is -1.
            const std::int64_t size = Reread() ? std::int64_t(FileSizeOf(FBytesPath)) : -1;
            FCheck =
                std::make_unique<TCheckReport>(CheckLoadedModel(*FTmd, Scene(), FFileName, size));
        } else {
            // Kept as a member because findings can point at its chunks for as long as FCheck
            // lives.
            FFailedTmd = std::make_unique<TTmd>();
            FCheck = std::make_unique<TCheckReport>(CheckModelFile(*FFailedTmd, FFileName));
        }
    }
    return *FCheck;
}
