// The preview in the main window: it opens from the 表示 menu, fits each model, follows
// both trees without moving the camera, and a click in it selects in the trees. Its scene
// comes after the window has painted the open model.
#include "Files.h"
#include "OpenModel.h"
#include "OrnBinEditor.h"
#include "PaintWatch.h"
#include "PreviewWidget.h"
#include "ProblemsView.h"
#include "WholeFileView.h"
#include "ByteTools.h"
#include "WindowFixture.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QMenu>
#include <QTest>

#include <algorithm>
#include <fstream>

namespace {

// Runs the window on models written for each test and checks what the preview, the trees, the
// exports and the problems list make of them. A scene arrives some time after OpenFile returns, so
// the tests wait here with the event loop running until the preview has one. The camera is fitted
// only when a frame is drawn, so a test grabs a frame before it reads the camera or turns scene
// points into click positions. SceneBuilds tells whether a scene was shared or built again, and
// recorded paints tell in which order the views drew.
bool WaitForScene(const TPreviewWidget* preview)
{
    return QTest::qWaitFor([&] { return preview->Scene() != nullptr; });
}

class PreviewWindowTest : public WindowTest {
protected:
    // Opens the preview before the file, so the scene arrives in a preview that is already
    // showing. It returns null where the preview can't be made, and the EXPECTs here don't stop
    // the caller, so each caller asserts the result first.
    TPreviewWidget* OpenWithPreview(const std::string& path)
    {
        TForm1& form = MakeForm();
        form.show();
        form.miPreview->trigger();
        EXPECT_TRUE(form.miPreview->isChecked());
        TPreviewWidget* preview = form.dkPreview ? form.dkPreview->Preview() : nullptr;
        if (!preview)
            return nullptr;
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form.dkPreview));
        form.OpenFile(path);
        EXPECT_TRUE(WaitForScene(preview));
        preview->grabFramebuffer();  // the first frame uploads and fits
        return preview;
    }
    // Projects a scene point to a widget pixel through the camera as it is now, so a position is
    // stale once the camera moves. Projected y points up and widget y down, hence 1 - y: in an 800
    // by 600 widget, (0.5, 0.5) lands on (600, 150).
    static QPoint Where(TPreviewWidget* preview, const TSceneVec3& p)
    {
        const float aspect = float(preview->width()) / float(preview->height());
        const QVector3D ndc = (preview->Camera().Projection(aspect, 100) * preview->Camera().View())
                                  .map({p.X, p.Y, p.Z});
        return QPoint(int((ndc.x() + 1) * 0.5f * float(preview->width())),
                      int((1 - ndc.y()) * 0.5f * float(preview->height())));
    }
    // A model whose scene takes a while to build: many bones, whose nodes the build makes
    // before it reads the many vertices.
    static tmdwrite::TSynthModel Heavy()
    {
        tmdwrite::TSynthModel many;
        for (std::int32_t i = 0; i < 20000; ++i) {
            tmdwrite::TSynthBone& bone = many.Bones.emplace_back();
            bone.Name = "Bone" + std::to_string(i) + '\0';
            bone.Number = i + 1;
            // Numbers start at 1, so parent 0 names no bone and the first eight are roots. Each
            // parent comes before its children, eight to a parent, and the tree stays shallow:
            // bone 20000 hangs from 2499, then 312, 38 and 4.
            bone.ParentNumber = i / 8;
            bone.World = bone.Local = TMatrix43{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}};
        }
        tmdwrite::TSynthMesh& mesh = many.Mesh.emplace();
        for (std::int32_t i = 0; i < 100000; ++i) {
            mesh.Vertices.push_back({float(i), float(i % 7), 0});
            // The remainder keeps the last corners inside the vertex list: face 99999 is (99999,
            // 0, 1).
            mesh.Faces.push_back({i, (i + 1) % 100000, (i + 2) % 100000});
        }
        return many;
    }
    // The sample's bones, node i for joint i.
    const QString Names[4] = {"Root", "Spine", "Head", "ArmL"};
    // The rows from the top level down to a node.
    static std::vector<int> RowsOf(QModelIndex index)
    {
        // Climbs from the node to the invalid index above the top level, putting each row in
        // front. The result has the form Select and ChunkAt take; an invalid index gives an empty
        // path.
        std::vector<int> rows;
        for (; index.isValid(); index = index.parent())
            rows.insert(rows.begin(), index.row());
        return rows;
    }
};

// Follows a click from the pixel through picking to the tree's selection, and from there back to
// the highlight and the hex view, first for the mesh and then for the joints.
TEST_F(PreviewWindowTest, ClicksSelectTheMeshsGeometryAndTheJointsBone)
{
    TPreviewWidget* preview = OpenWithPreview(WriteModel("sample.TMD", tmdwrite::SampleModel()));
    ASSERT_NE(preview, nullptr);
    TForm1& form = *Form;
    const TPreviewScene& scene = *preview->Scene();
    ASSERT_EQ(scene.Meshes.size(), 1u);
    ASSERT_EQ(scene.Joints.size(), 4u);

    // The middle of the mesh's first triangle.
    const TPreviewMesh& mesh = scene.Meshes[0];
    // Adding a third of each corner gives the centroid, which lies inside the triangle, so
    // rounding to a pixel is least likely to miss the face.
    TSceneVec3 middle{0, 0, 0};
    for (int k = 0; k < 3; ++k) {
        const TSceneVec3& p = mesh.Positions[mesh.Indices[std::size_t(k)]];
        middle = {middle.X + p.X / 3, middle.Y + p.Y / 3, middle.Z + p.Z / 3};
    }
    // Kept from before the first click, to show further down that neither clicks nor selections
    // move the camera.
    const QVector3D eye = preview->Camera().Eye();
    QTest::mouseClick(preview, Qt::LeftButton, {}, Where(preview, middle));
    EXPECT_EQ(ChunkAt(RowsOf(form.tvChunkList->currentIndex())), mesh.Geometry);
    EXPECT_EQ(form.tvChunkList->currentIndex().data().toString(), QStringLiteral("GEOMETRY"));
    EXPECT_EQ(preview->Highlight().Meshes, std::vector<char>{1});
    EXPECT_EQ(Lines(form.txtChunk)[0], "ChunkID: 3400");
    // The hex view follows the chunk tree: the GEOMETRY's payload.
    {
        // The expected bytes are read from the disk, apart from the window's own reading. A short
        // read sets the stream's fail state, so the assertion below catches it.
        std::ifstream file(Form->FileName(), std::ios::binary);
        std::string payload(std::size_t(mesh.Geometry->PayloadSize()), '\0');
        file.seekg(std::streamoff(mesh.Geometry->Offset()));
        file.read(payload.data(), std::streamsize(payload.size()));
        ASSERT_TRUE(file);
        EXPECT_EQ(form.edHex->FileSize(), mesh.Geometry->PayloadSize());
        EXPECT_EQ(form.edHex->ReadBytes(0, form.edHex->FileSize()), payload);
    }

    // Selecting the mesh's vertex list keeps the mesh lit; a material lights nothing.
    const std::vector<int> geometryRows = RowsOf(form.tvChunkList->currentIndex());
    // The loop walks the children of the current node, and Select changes the current node. The
    // break must follow it, or the next round would look under the vertex list.
    for (int row = 0; row < form.tvChunkList->model()->rowCount(form.tvChunkList->currentIndex());
         ++row)
        if (form.tvChunkList->model()->index(row, 0, form.tvChunkList->currentIndex()).data() ==
            "MESHROW") {
            std::vector<int> rows = geometryRows;
            rows.insert(rows.end(), {row, 0, 0});
            Select(form.tvChunkList, rows);
            break;
        }
    EXPECT_EQ(form.tvChunkList->currentIndex().data().toString(), QStringLiteral("VERTEXLIST"));
    EXPECT_EQ(preview->Highlight().Meshes, std::vector<char>{1});
    Select(form.tvChunkList, {0, 1, 0});
    EXPECT_EQ(form.tvChunkList->currentIndex().data().toString(), QStringLiteral("MATERIALTRACK"));
    // The list keeps one flag per mesh; unlit is a 0, not an empty list.
    EXPECT_EQ(preview->Highlight().Meshes, std::vector<char>{0});
    EXPECT_EQ(preview->Camera().Eye(), eye);  // the camera stays within one model

    // Each joint on its own on screen selects its node in the bone tree.
    int clicked = 0;
    for (std::size_t j = 0; j < scene.Joints.size(); ++j) {
        const QPoint at = Where(preview, scene.Joints[j].Position);
        // A joint counts only if it is inside the widget and more than 16 pixels, across plus
        // down, from every other joint. Another joint (10, 7) away is far enough, one (10, 6) away
        // is not. Otherwise the click could pick the neighbour.
        bool alone = preview->rect().contains(at);
        for (std::size_t k = 0; k < scene.Joints.size(); ++k)
            alone =
                alone &&
                (k == j || (Where(preview, scene.Joints[k].Position) - at).manhattanLength() > 16);
        if (!alone)
            continue;
        // Slightly off the centre, so a near hit has to count as well.
        QTest::mouseClick(preview, Qt::LeftButton, {}, at + QPoint(2, -1));
        const QModelIndex node = form.tvBone->currentIndex();
        ASSERT_TRUE(node.isValid()) << j;
        EXPECT_EQ(node.data().toString(), Names[j]);
        EXPECT_EQ(preview->Highlight().Joint, int(j));
        ++clicked;
    }
    // Joints that overlap on screen are skipped; without this the loop could skip all four and
    // still pass.
    EXPECT_GE(clicked, 2);
}

TEST_F(PreviewWindowTest, SelectedBonesLightTheirJointAndEveryOpenFitsAgain)
{
    const std::string path = WriteModel("sample.TMD", tmdwrite::SampleModel());
    TPreviewWidget* preview = OpenWithPreview(path);
    ASSERT_NE(preview, nullptr);
    TForm1& form = *Form;
    const QImage plain = preview->grabFramebuffer();
    const QVector3D fitted = preview->Camera().Eye();
    Select(form.tvBone, {0, 0, 0});  // Root > Spine > Head
    EXPECT_EQ(form.tvBone->currentIndex().data().toString(), Names[2]);
    EXPECT_EQ(preview->Highlight().Joint, 2);
    const QImage lit = preview->grabFramebuffer();
    const QPoint head = Where(preview, preview->Scene()->Joints[2].Position);
    // The grabbed image is in device pixels while Where answers in widget pixels, so the position
    // is scaled first. The expected colour is the joint's highlight.
    const QRgb p = lit.pixel(head * lit.devicePixelRatio() + QPoint(1, 1));
    EXPECT_EQ(qRed(p), 255);
    EXPECT_NEAR(qGreen(p), 140, 2);
    EXPECT_NE(plain.pixel(head + QPoint(1, 1)), p);
    EXPECT_EQ(preview->Camera().Eye(), fitted);

    // Moves the camera away from the fit, since otherwise a reopen that fitted nothing would pass
    // too.
    QTest::keyClick(preview, Qt::Key_Left);
    QTest::keyClick(preview, Qt::Key_Minus);
    EXPECT_NE(preview->Camera().Eye(), fitted);
    form.OpenFile(path);
    // Checked before the wait: the highlight goes with the old model at the open itself, not when
    // the new scene arrives.
    EXPECT_EQ(preview->Highlight().Joint, -1);
    ASSERT_TRUE(WaitForScene(preview));
    // The fit happens in the first frame drawn with the new scene, so the eye is compared only
    // after this one.
    preview->grabFramebuffer();
    EXPECT_LT((preview->Camera().Eye() - fitted).length(), 1e-4f);

    // Hidden and shown again through the menu; the next start shows it once the window has
    // painted.
    form.miPreview->trigger();
    EXPECT_TRUE(form.dkPreview->isHidden());
    form.miPreview->trigger();
    EXPECT_FALSE(form.dkPreview->isHidden());
    // Closing the window and making another stands for a restart. The reference form belongs to
    // the first window, so from here on the test goes through Form.
    CloseForm();
    MakeForm();
    EXPECT_TRUE(Form->miPreview->isChecked());
    EXPECT_EQ(Form->dkPreview, nullptr);
    Form->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Form->dkPreview != nullptr; }));
    EXPECT_FALSE(Form->dkPreview->isHidden());

    // Its own close button hides it for the next start as well.
    auto* close =
        Form->dkPreview->findChild<QAbstractButton*>(QStringLiteral("qt_dockwidget_closebutton"));
    // Qt gives the dock's own close button this object name; the assertion guards against a Qt
    // style or version without it.
    ASSERT_NE(close, nullptr);
    close->click();
    EXPECT_TRUE(Form->dkPreview->isHidden());
    EXPECT_FALSE(Form->miPreview->isChecked());
    CloseForm();
    MakeForm();
    EXPECT_EQ(Form->dkPreview, nullptr);
    EXPECT_FALSE(Form->miPreview->isChecked());
}

// Tells two states apart: a model without meshes or joints has a scene that is empty, while a
// failed open leaves a null scene.
TEST_F(PreviewWindowTest, AModelWithNothingToShowSaysSoAlsoWhenThePreviewOpensLater)
{
    TForm1& form = MakeForm();
    form.show();
    form.OpenFile(
        WriteModel("empty.TMD", tmdwrite::Bytes([](tmdwrite::TTmdWriter& w) { w.Header(); })));
    // The preview is made only after the model was opened, so it has to ask for the scene of a
    // model already there.
    form.miPreview->trigger();
    ASSERT_NE(form.dkPreview->Preview(), nullptr);
    ASSERT_TRUE(WaitForScene(form.dkPreview->Preview()));
    const TPreviewScene* scene = form.dkPreview->Preview()->Scene();
    ASSERT_NE(scene, nullptr);
    EXPECT_TRUE(scene->Empty());
    // A failed open shows nothing at all.
    form.RecentMenu1Click(form.RecentMenu1, WriteModel("bad.TMD", "not a model"));
    EXPECT_EQ(form.dkPreview->Preview()->Scene(), nullptr);
    EXPECT_EQ(Errors.size(), 1u);
}

// The preview, every export and the problems list take the one scene of the open model.
TEST_F(PreviewWindowTest, OneSceneIsBuiltPerOpenModel)
{
    const std::string path = WriteModel("sample.TMD", tmdwrite::SampleModel());
    TPreviewWidget* preview = OpenWithPreview(path);
    ASSERT_NE(preview, nullptr);
    TForm1& form = *Form;
    EXPECT_EQ(form.Model().SceneBuilds(), 1);

    // These hooks are static and shared by every window, so they are put back after use. No ASSERT
    // stands between the change and the restore: its early return would leave lambdas behind that
    // refer to this test's locals.
    const auto savedDialog = TForm1::RunExportDialog;
    const auto savedSummary = TForm1::ShowExportSummary;
    int exports = 0;
    TForm1::RunExportDialog = [&](QFileDialog& dialog) {
        dialog.selectFile(QString::fromStdString(Dir.File("out" + std::to_string(++exports))));
        return true;
    };
    TForm1::ShowExportSummary = [](QWidget*, const QString&) {};
    for (int i = 0; i < 2; ++i) {
        // The menu never really pops up here, so the signal that precedes its showing is sent by
        // hand before the action is triggered.
        emit form.miFile->aboutToShow();
        form.miExport->trigger();
    }
    TForm1::RunExportDialog = savedDialog;
    TForm1::ShowExportSummary = savedSummary;
    EXPECT_EQ(exports, 2);
    EXPECT_TRUE(FileExists(Dir.File("out2.glb")));

    form.Problems().MenuItem()->trigger();
    QApplication::processEvents();
    // Hides the preview and shows it again; the frame grabbed next must come from the scene it
    // had.
    form.miPreview->trigger();
    form.miPreview->trigger();
    preview->grabFramebuffer();
    EXPECT_EQ(form.Model().SceneBuilds(), 1);
    EXPECT_EQ(form.Problems().Findings().size(), form.Model().Check().Findings.size());

    // The same path opened again is still a new model, so the count goes up by exactly one.
    form.OpenFile(path);
    ASSERT_TRUE(WaitForScene(preview));
    EXPECT_EQ(form.Model().SceneBuilds(), 2);

    // The whole file's bytes read again are a model of their own, shown in the preview.
    form.ByteTools().WholeFile().miWholeFile->trigger();
    emit form.ViewMenu()->aboutToShow();
    form.miReparse->trigger();
    ASSERT_TRUE(WaitForScene(preview));
    EXPECT_EQ(form.Model().SceneBuilds(), 3);
    ASSERT_NE(preview->Scene(), nullptr);
    EXPECT_EQ(preview->Scene()->Meshes.size(), 1u);
    // Compares addresses: the preview's mesh points at the very chunk in the window's model, which
    // a scene built from a second reading would not.
    EXPECT_EQ(preview->Scene()->Meshes[0].StandardMesh, form.Model().Scene().Meshes[0].Chunk);
    EXPECT_TRUE(Errors.empty());
}

// Shown at the open, the problems list waits for the preview's scene, and an export made
// while the preview builds takes that build's scene too.
TEST_F(PreviewWindowTest, ThePreviewTheProblemsListAndAnExportShareTheScene)
{
    const std::string sample = WriteModel("sample.TMD", tmdwrite::SampleModel());
    const std::string heavy = WriteModel("heavy.TMD", Heavy());
    TForm1& form = MakeForm();
    form.show();
    form.miPreview->trigger();
    // The list is already open when the file is, so both it and the preview want the scene of the
    // same open.
    form.Problems().MenuItem()->trigger();
    TPreviewWidget* preview = form.dkPreview->Preview();
    ASSERT_NE(preview, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.dkPreview));

    form.OpenFile(sample);
    ASSERT_TRUE(WaitForScene(preview));
    QApplication::processEvents();
    EXPECT_EQ(form.Model().SceneBuilds(), 1);
    EXPECT_FALSE(form.Problems().Findings().empty());
    EXPECT_EQ(form.Problems().Findings().size(), form.Model().Check().Findings.size());
    EXPECT_EQ(preview->Scene()->Meshes[0].StandardMesh, form.Model().Scene().Meshes[0].Chunk);

    const auto savedDialog = TForm1::RunExportDialog;
    const auto savedSummary = TForm1::ShowExportSummary;
    TForm1::RunExportDialog = [&](QFileDialog& dialog) {
        dialog.selectFile(QString::fromStdString(Dir.File("heavy")));
        return true;
    };
    TForm1::ShowExportSummary = [](QWidget*, const QString&) {};
    form.OpenFile(heavy);
    emit form.miFile->aboutToShow();
    // Nothing runs the event loop between the open and this export, so the preview can't have
    // received the scene yet. The count of 2 below is one build for the sample and one for this
    // model, with none added by the export.
    form.miExport->trigger();
    TForm1::RunExportDialog = savedDialog;
    TForm1::ShowExportSummary = savedSummary;
    EXPECT_TRUE(FileExists(Dir.File("heavy.glb")));
    ASSERT_TRUE(WaitForScene(preview));
    QApplication::processEvents();
    EXPECT_EQ(form.Model().SceneBuilds(), 2);
    EXPECT_EQ(form.Problems().Findings().size(), form.Model().Check().Findings.size());
    // The vertex count shows that this is the heavy model's scene and not the sample's left over.
    EXPECT_EQ(preview->Scene()->Meshes[0].Positions.size(), 100000u);
    EXPECT_TRUE(Errors.empty());
}

TEST_F(PreviewWindowTest, TheTreesArePaintedBeforeThePreviewDrawsTheModelItSaysIsLoading)
{
    TForm1& form = MakeForm();
    form.show();
    form.miPreview->trigger();
    TPreviewWidget* preview = form.dkPreview->Preview();
    ASSERT_NE(preview, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.dkPreview));
    // Declared before the two watches, which write into it, so that it outlives them.
    std::vector<std::string> paints;
    // Paints of the tree while it has no rows are left out; they would make the order checked
    // below look right too early.
    const TPaintWatch rows(form.tvChunkList->viewport(), [&] {
        if (form.tvChunkList->model()->rowCount() > 0)
            paints.push_back("rows");
    });
    const TPaintWatch picture(preview, [&] {
        // Records what the preview had to draw at each paint, the scene taking precedence over the
        // loading state.
        paints.push_back(preview->Scene() ? "scene" : preview->Loading() ? "loading" : "none");
    });
    // The tree's paint held back: the preview goes on loading, however soon its scene is built.
    form.tvChunkList->viewport()->setUpdatesEnabled(false);
    form.OpenFile(WriteModel("sample.TMD", tmdwrite::SampleModel()));
    EXPECT_TRUE(preview->Loading());
    EXPECT_EQ(preview->Scene(), nullptr);
    // Half a second with the event loop running gives a build time to finish, so a preview that
    // didn't wait for the tree would show its scene here.
    QTest::qWait(500);
    EXPECT_TRUE(preview->Loading());
    EXPECT_EQ(preview->Scene(), nullptr);
    EXPECT_EQ(std::count(paints.begin(), paints.end(), "scene"), 0);
    // Turning updates on again makes Qt schedule the paint that was held back, and that paint
    // releases the scene.
    form.tvChunkList->viewport()->setUpdatesEnabled(true);
    ASSERT_TRUE(WaitForScene(preview));
    auto firstScene = paints.end();
    // Having a scene isn't yet having drawn it, so this waits for the paint. Each round searches
    // afresh, because a paint recorded meanwhile may move the vector and invalidate older
    // iterators.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        firstScene = std::find(paints.begin(), paints.end(), "scene");
        return firstScene != paints.end();
    }));
    // The search ends at the first drawn scene, so getting firstScene back means no rows were
    // painted before it.
    EXPECT_NE(std::find(paints.begin(), firstScene, "rows"), firstScene)
        << "the preview drew the model before the chunk tree showed its rows";
    EXPECT_FALSE(preview->Loading());
    EXPECT_EQ(preview->Scene()->Meshes.size(), 1u);
}

TEST_F(PreviewWindowTest, ANewerOpenDoesNotWaitForTheBuildItSupersedes)
{
    const std::string heavy = WriteModel("heavy.TMD", Heavy());
    const std::string sample = WriteModel("sample.TMD", tmdwrite::SampleModel());
    TForm1& form = MakeForm();
    form.show();
    form.miPreview->trigger();
    TPreviewWidget* preview = form.dkPreview->Preview();
    ASSERT_NE(preview, nullptr);
    // The second open reads its model while the first one's scene is being built from the
    // model read before; that one must stay whole until its build ends.
    form.OpenFile(heavy);
    // Follows at once, without the event loop in between, so the heavy model's scene can't have
    // been delivered.
    form.OpenFile(sample);
    EXPECT_EQ(form.FileName(), sample);
    ASSERT_TRUE(WaitForScene(preview));
    const TPreviewScene& scene = *preview->Scene();
    ASSERT_EQ(scene.Meshes.size(), 1u);
    // The sample has 4 vertices and the heavy model 100000, so this count shows whose scene
    // arrived.
    EXPECT_EQ(scene.Meshes[0].Positions.size(), 4u);
    CloseForm();  // waits for the superseded build
    EXPECT_TRUE(Errors.empty());
}

}  // namespace
