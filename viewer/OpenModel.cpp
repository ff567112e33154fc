#include "OpenModel.h"

#include "ChunkIndex.h"
#include "Scene.h"
#include "zeltmdlib.h"

TOpenModel::TOpenModel() : FTmd(std::make_unique<TTmd>()) {}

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

void TOpenModel::Load(const std::string& fileName)
{
    Drop();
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
        FScene = std::make_unique<TScene>(BuildScene(*FTmd, FFileName));
        ++FSceneBuilds;
    }
    return *FScene;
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
