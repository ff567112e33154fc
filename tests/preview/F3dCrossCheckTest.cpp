// The preview against an independent renderer: f3d draws the .glb that velmaro-export writes
// for each fixture with the preview's camera (eye, focal point, view angle), and the two
// silhouettes overlap. The preview draws both sides of a face by default and the export marks
// its materials double-sided, so each model, sheets and open tubes alike, shows the same from
// two opposite sides in both.
#include "GlSupport.h"
#include "PreviewScene.h"
#include "SceneFixtures.h"
#include "zeltmdlib.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Exports each fixture once with the export program, then draws each model twice from two opposite
// sides, in this process and in an f3d process, and compares which pixels the model covers. The
// fitted camera is the link between the two: its eye, target and view angle become f3d's arguments
// through Triple. Compare turns the two pictures into counts. This one size serves the GL target,
// f3d's resolution and the pixel loop, so pixel (x, y) means the same ray in both pictures.
constexpr int Width = 320, Height = 240;

// Intersection and union of the two silhouettes in pixels. Their quotient is the score: 900 shared
// of 1000 covered in either gives 0.9, which just passes.
struct TOverlap {
    std::int64_t Both = 0, Either = 0;
};

TOverlap Compare(const QImage& preview, const QImage& f3d)
{
    TOverlap o;
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x) {
            // Each picture has its own test for the model: the preview's is a difference from its
            // background colour, f3d's is alpha, because --no-background leaves the empty part
            // transparent. Even a faint edge pixel counts.
            const bool a = Covered(preview, x, y);
            const bool b = qAlpha(f3d.pixel(x, y)) > 0;
            o.Both += a && b;
            o.Either += a || b;
        }
    return o;
}

QString Triple(const QVector3D& v)
{
    // Nine significant digits carry a float through text without loss, so f3d gets the very camera
    // the preview used.
    return QStringLiteral("%1,%2,%3")
        .arg(double(v.x()), 0, 'g', 9)
        .arg(double(v.y()), 0, 'g', 9)
        .arg(double(v.z()), 0, 'g', 9);
}

TEST(F3dCrossCheck, PreviewSilhouettesOverlapF3dsRenderOfTheExportedGlb)
{
    const QString f3d = QStandardPaths::findExecutable(QStringLiteral("f3d"));
    ASSERT_FALSE(f3d.isEmpty()) << "f3d is not installed (scripts/deps.sh test installs it)";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::vector<std::string> models = scenefix::WriteAllFixtures(dir.path().toStdString());
    QStringList exportArgs{QStringLiteral("--quiet"), QStringLiteral("--out-dir"), dir.path()};
    for (const std::string& m : models)
        exportArgs << QString::fromStdString(m);
    QProcess exporter;
    exporter.start(QStringLiteral(VELMARO_EXPORT), exportArgs);
    ASSERT_TRUE(exporter.waitForFinished(120000));
    ASSERT_EQ(exporter.exitCode(), 0) << exporter.readAllStandardError().toStdString();

    TGlTarget target(QSize(Width, Height));
    ASSERT_TRUE(target.Ready());
    const TPreviewOptions options = MeshesOnly();
    ASSERT_FALSE(options.CullBackFaces);
    for (const std::string& model : models) {
        SCOPED_TRACE(model);
        TTmd tmd;
        tmd.LoadFromFile(model);
        const TScene scene = BuildScene(tmd, model);
        TPreviewScene view = PreviewSceneOf(scene);
        view.Joints.clear();  // the camera frames the meshes alone
        target.Renderer().Upload(view);
        TPreviewCamera camera;
        camera.Fit(target.Renderer().Bounds(), float(Width) / float(Height));
        for (int side = 0; side < 2; ++side) {
            camera.Orbit(side * 180.0f, 0);
            const QImage mine = target.Render(camera, options);
            const QString shot = dir.filePath(QStringLiteral("f3d-%1.png").arg(side));
            // The name is reused for the next model. Without this, an f3d run that wrote nothing
            // would be judged by the previous model's picture.
            QFile::remove(shot);
            const QString glb = QFileInfo(QString::fromStdString(model)).completeBaseName() +
                                QStringLiteral(".glb");
            QProcess render;
            render.start(f3d,
                         {QStringLiteral("--dry-run"), QStringLiteral("--no-background"),
                          QStringLiteral("--output=") + shot,
                          QStringLiteral("--resolution=%1,%2").arg(Width).arg(Height),
                          QStringLiteral("--camera-position=") + Triple(camera.Eye()),
                          QStringLiteral("--camera-focal-point=") + Triple(camera.Target()),
                          QStringLiteral("--camera-view-up=0,1,0"),
                          QStringLiteral("--camera-view-angle=%1").arg(double(camera.ViewAngle())),
                          dir.filePath(glb)});
            ASSERT_TRUE(render.waitForFinished(120000));
            ASSERT_EQ(render.exitCode(), 0) << render.readAllStandardError().toStdString();
            // An unreadable picture loads as a null image of size zero, which the size check stops
            // before Compare reads pixels.
            const QImage theirs(shot);
            ASSERT_EQ(theirs.size(), QSize(Width, Height));
            const TOverlap o = Compare(mine, theirs.convertToFormat(QImage::Format_ARGB32));
            // A floor on the shared area, so that a few matching specks don't pass. In the ratio
            // below, an empty union is divided by 1 and gives 0, a failure.
            EXPECT_GT(o.Both, 250) << "side " << side << ": the meshes show in both";
            EXPECT_GE(double(o.Both) / double(std::max<std::int64_t>(o.Either, 1)), 0.9)
                << "side " << side << ": " << o.Both << " of " << o.Either;
        }
    }
}

}  // namespace
