// The open model's scene is built once, whether the window's thread or a build handed to
// another thread asks first, and a build handed out keeps the model it was given.
#include "OpenModel.h"
#include "Scene.h"
#include "TempFolder.h"
#include "TmdWriter.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(OpenModel, ASceneHandedToAnotherThreadIsBuiltOnceWhoeverAsksFirst)
{
    TTempFolder dir;
    const std::string path = dir.File("sample.TMD");
    WriteTextFile(path, tmdwrite::ModelBytes(tmdwrite::SampleModel()));
    enum TOrder { oThreadFirst, oWindowFirst, oTogether };
    for (const TOrder order : {oThreadFirst, oWindowFirst, oTogether}) {
        SCOPED_TRACE(order);
        TOpenModel model;
        model.Load(path);
        auto source = model.SceneSource();
        EXPECT_TRUE(model.SceneBuilding());
        std::shared_ptr<const TScene> handed;
        const TScene* own = nullptr;
        if (order == oWindowFirst)
            own = &model.Scene();
        std::thread other([&] { handed = source(); });
        if (order == oThreadFirst)
            other.join();
        if (order != oWindowFirst)
            own = &model.Scene();
        if (other.joinable())
            other.join();
        ASSERT_NE(handed, nullptr);
        EXPECT_EQ(handed.get(), own);
        EXPECT_EQ(handed->Meshes.size(), 1u);
        EXPECT_EQ(model.SceneBuilds(), 1);
        EXPECT_FALSE(model.SceneBuilding());
        EXPECT_EQ(model.BuiltScene(), handed);
    }
}

TEST(OpenModel, ABuildHandedOutAndNeverRunIsGivenBackAndOneRunLateBuildsItsOwnModel)
{
    TTempFolder dir;
    const std::string sample = dir.File("sample.TMD");
    const std::string empty = dir.File("empty.TMD");
    WriteTextFile(sample, tmdwrite::ModelBytes(tmdwrite::SampleModel()));
    WriteTextFile(empty, tmdwrite::Bytes([](tmdwrite::TTmdWriter& w) { w.Header(); }));
    TOpenModel model;
    model.Load(sample);
    {
        auto dropped = model.SceneSource();
        EXPECT_TRUE(model.SceneBuilding());
    }
    EXPECT_FALSE(model.SceneBuilding());
    EXPECT_EQ(model.Scene().Meshes.size(), 1u);
    EXPECT_EQ(model.SceneBuilds(), 1);
    // Once built, a build handed out takes that scene.
    EXPECT_EQ(model.SceneSource()().get(), &model.Scene());
    EXPECT_EQ(model.SceneBuilds(), 1);

    // Superseded by the next load before it ran: it builds the model it was handed.
    model.Load(sample);
    auto late = model.SceneSource();
    model.Load(empty);
    EXPECT_FALSE(model.SceneBuilding());
    std::shared_ptr<const TScene> old;
    std::thread([&] { old = late(); }).join();
    EXPECT_EQ(old->Meshes.size(), 1u);
    EXPECT_TRUE(model.Scene().Meshes.empty());
    EXPECT_EQ(model.SceneBuilds(), 3);
}

}  // namespace
