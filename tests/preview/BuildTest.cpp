// The preview's scene built off the window's thread: results come back through the event
// loop, the build started last wins, and a superseded build keeps its model alive to its end.
#include "PreviewBuild.h"
#include "SceneFixtures.h"
#include "SceneTestUtil.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Parses a model from bytes in memory. Writing leaves the stream's position at the end, so it is
// rewound before loading.
std::shared_ptr<TTmd> Loaded(const std::string& bytes)
{
    auto tmd = std::make_shared<TTmd>();
    TMemoryStream stream;
    stream.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    stream.SetPosition(0);
    tmd->LoadFromStream(stream);
    return tmd;
}

// A model whose build takes a while: a mesh of about 170,000 vertices.
std::shared_ptr<TTmd> Heavy()
{
    return Loaded(tmdwrite::Bytes(
        [](tmdwrite::TTmdWriter& w) { tmdwrite::WriteVertexHeavyModel(w.Header(), 8 << 20); }));
}

// Collects what a builder delivers, in order of arrival. The sink captures this object's address,
// so the tests declare it before the builder: it is then destroyed after it.
struct TResults {
    std::vector<std::shared_ptr<TPreviewBuilt>> Built;
    bool OnThisThread = true;
    TPreviewBuilder::TOnBuilt Sink()
    {
        return [this](std::shared_ptr<TPreviewBuilt> built, std::exception_ptr error) {
            EXPECT_FALSE(error);
            // Once false it stays false, so a single delivery on another thread is enough to fail
            // the check.
            OnThisThread = OnThisThread && QThread::currentThread() == qApp->thread();
            Built.push_back(std::move(built));
        };
    }
};

TEST(PreviewBuilder, DeliversTheScenesOfTheModelThroughTheEventLoop)
{
    TResults results;
    TPreviewBuilder builder(results.Sink());
    auto model = std::make_shared<TTmd>();
    LoadSynth(*model, scenefix::SeveralMeshesModel());
    builder.Start(model, "");
    // Holds even if the worker has already finished, because delivery needs the event loop, which
    // first runs in the wait below.
    EXPECT_TRUE(builder.Pending());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !results.Built.empty(); }));
    EXPECT_FALSE(builder.Pending());
    EXPECT_TRUE(results.OnThisThread);
    ASSERT_EQ(results.Built.size(), 1u);
    const TPreviewBuilt& built = *results.Built[0];
    EXPECT_EQ(built.Model, model);
    // The same model built directly on this thread is the reference for the delivered one.
    const TScene expected = BuildScene(*model, "");
    ASSERT_EQ(built.View.Meshes.size(), expected.Meshes.size());
    ASSERT_EQ(built.View.Meshes.size(), 3u);
    for (std::size_t i = 0; i < expected.Meshes.size(); ++i) {
        EXPECT_EQ(built.View.Meshes[i].Geometry, expected.Meshes[i].Object);
        // Equal addresses, not just equal values: the view points into the scene's own arrays, so
        // the scene must live as long as the view is used.
        EXPECT_EQ(built.View.Meshes[i].Positions.data(), built.Scene->Meshes[i].Positions().data());
    }
}

TEST(PreviewBuilder, TheBuildStartedLastWinsAndASupersededOneKeepsItsModelToItsEnd)
{
    TResults results;
    TPreviewBuilder builder(results.Sink());
    // Watches the first model without keeping it alive, so its expiry shows when the last owner
    // let go.
    std::weak_ptr<TTmd> first;
    {
        std::shared_ptr<TTmd> heavy = Heavy();
        first = heavy;
        builder.Start(std::move(heavy), "");
    }
    auto second = std::make_shared<TTmd>();
    LoadSynth(*second, tmdwrite::SampleModel());
    builder.Start(second, "");
    // Only the builder holds the first model now; it goes when its build ends.
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.expired() && !results.Built.empty(); }));
    // The first model may expire before a stale result of its build is dispatched; another pass
    // over the events would bring that result to light.
    QCoreApplication::processEvents();
    ASSERT_EQ(results.Built.size(), 1u);
    EXPECT_EQ(results.Built[0]->Model, second);
    EXPECT_EQ(results.Built[0]->View.Meshes.size(), 1u);
}

TEST(PreviewBuilder, CancelledAndDestroyedBuildsDeliverNothing)
{
    TResults results;
    std::weak_ptr<TTmd> model;
    {
        TPreviewBuilder builder(results.Sink());
        std::shared_ptr<TTmd> heavy = Heavy();
        model = heavy;
        builder.Start(heavy, "");
        builder.Cancel();
        // Cancelling takes effect at once for the caller, while the worker may still hold the
        // model for a while.
        EXPECT_FALSE(builder.Pending());
        // Gives up the test's own reference; otherwise the model could never expire and the wait
        // would time out.
        heavy.reset();
        ASSERT_TRUE(QTest::qWaitFor([&] { return model.expired(); }));
        QCoreApplication::processEvents();
        EXPECT_TRUE(results.Built.empty());

        builder.Start(Heavy(), "");  // still running when the builder goes
    }
    // Anything still queued by the destroyed builder would be delivered here, into results that
    // outlive it.
    QCoreApplication::processEvents();
    EXPECT_TRUE(results.Built.empty());
}

}  // namespace
