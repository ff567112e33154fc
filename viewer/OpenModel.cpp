#include "OpenModel.h"

#include "ChunkIndex.h"
#include "Scene.h"
#include "Errors.h"
#include "Files.h"
#include "zeltmdlib.h"

#include <fcntl.h>
#include <unistd.h>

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
    const int own = ::fcntl(handle, F_DUPFD_CLOEXEC, 0);
    if (own < 0)
        throw EFOpenError(HandlePath(handle));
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

const TScene& TOpenModel::Scene()
{
    if (!FScene) {
        FScene = std::make_shared<TScene>(BuildScene(*FTmd, FFileName));
        ++FSceneBuilds;
    }
    return *FScene;
}

std::shared_ptr<const TTmd> TOpenModel::Share()
{
    FShared = true;
    return FTmd;
}

void TOpenModel::AdoptScene(std::shared_ptr<const TScene> scene)
{
    if (FScene || !scene)
        return;
    FScene = std::move(scene);
    ++FSceneBuilds;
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
            const std::int64_t size = Reread() ? std::int64_t(FileSizeOf(FBytesPath)) : -1;
            FCheck =
                std::make_unique<TCheckReport>(CheckLoadedModel(*FTmd, Scene(), FFileName, size));
        } else {
            FFailedTmd = std::make_unique<TTmd>();
            FCheck = std::make_unique<TCheckReport>(CheckModelFile(*FFailedTmd, FFileName));
        }
    }
    return *FCheck;
}
