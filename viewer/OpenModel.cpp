#include "OpenModel.h"

#include "ChunkIndex.h"
#include "Scene.h"
#include "zeltmdlib.h"

TOpenModel::TOpenModel() : FTmd(std::make_shared<TTmd>()) {}

TOpenModel::~TOpenModel() = default;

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
    FFileName.clear();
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
            FCheck = std::make_unique<TCheckReport>(CheckLoadedModel(*FTmd, Scene(), FFileName));
        } else {
            FFailedTmd = std::make_unique<TTmd>();
            FCheck = std::make_unique<TCheckReport>(CheckModelFile(*FFailedTmd, FFileName));
        }
    }
    return *FCheck;
}
