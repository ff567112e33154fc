#pragma once
// The model the window has open: the loaded TTmd under its file name, and what is derived
// from it (the scene, the chunk index, the check's findings), each built on first use and
// dropped when the next file is opened. The window's tools read the model through this.
#include "ModelCheck.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class TChunkIndex;
class TSceneOnce;
class TTmd;
struct TScene;

class TOpenModel {
public:
    TOpenModel();
    ~TOpenModel();
    TOpenModel(const TOpenModel&) = delete;
    TOpenModel& operator=(const TOpenModel&) = delete;

    // Forgets the model and what was derived from it, then reads fileName. The name is kept
    // also when the read fails (the check reports the failure); the model is empty then and
    // the reader's error propagates.
    void Load(const std::string& fileName);
    // Forgets the model after a failed open; the file name stays for the check.
    void Unload();
    // Reads the bytes of the open file handle as the model, in place of the file's; the file
    // name stays (textures are looked for beside it). A read that fails leaves everything as
    // it was and raises the reader's error; after one that succeeds dropViews is called
    // (nothing may point at the old chunks) and the model read replaces the old one. The
    // bytes are kept through a handle of their own.
    void Reread(int handle, const std::function<void()>& dropViews);
    // Where the model's bytes are read from: the file, or the bytes re-read.
    const std::string& BytesPath() const { return FBytesHandle >= 0 ? FBytesPath : FFileName; }
    // The model was re-read from bytes that are not the file's.
    bool Reread() const { return FBytesHandle >= 0; }
    // Forgets the model and its file name: nothing is open, nothing is checked.
    void Close();

    const std::string& FileName() const { return FFileName; }
    TTmd& Tmd() const { return *FTmd; }
    // The last load succeeded.
    bool Loaded() const { return FLoaded; }

    // Built on first use, with textures looked for beside the file; while a build handed to
    // another thread has not ended, waits for its scene instead.
    const TScene& Scene();
    // The scene when it is built, else nullptr.
    std::shared_ptr<const TScene> BuiltScene() const;
    // A build handed out with SceneSource has not ended yet: Scene would wait for it.
    bool SceneBuilding() const;
    // The model for a build on another thread: the next Load or Unload reads into a model
    // object of its own, as the build may still be reading this one.
    std::shared_ptr<const TTmd> Share();
    // This model's scene for another thread, which builds it, or takes the one built. Until
    // it has run or is destroyed, nobody else builds the scene.
    std::function<std::shared_ptr<const TScene>()> SceneSource();
    const TChunkIndex& Index();
    bool HasIndex() const { return FIndex != nullptr; }
    // The check of the loaded model; after a failed load, the load's failure.
    const TCheckReport& Check();

    // How many scenes were built since this object was made, on any thread.
    std::int64_t SceneBuilds() const { return *FSceneBuilds; }

private:
    void Drop();
    void CloseBytes();
    void Unshare();
    TSceneOnce& Once();

    std::string FFileName;
    std::shared_ptr<TTmd> FTmd;
    bool FShared = false;  // handed to a build on another thread
    bool FLoaded = false;
    std::shared_ptr<TSceneOnce> FScene;  // of this model; shared with the builds handed out
    std::unique_ptr<TChunkIndex> FIndex;
    std::unique_ptr<TCheckReport> FCheck;
    // After a failed load the check reads the file into a model of its own.
    std::unique_ptr<TTmd> FFailedTmd;
    std::shared_ptr<std::atomic<std::int64_t>> FSceneBuilds =
        std::make_shared<std::atomic<std::int64_t>>(0);
    int FBytesHandle = -1;  // the bytes re-read, when the model is theirs
    std::string FBytesPath;
};

// A name under which a file handle of this process can be opened again.
std::string HandlePath(int handle);
