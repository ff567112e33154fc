// On a platform without OpenGL widgets the preview says so, and the window works on.
#include "ByteTools.h"
#include "DataInspectorView.h"
#include "WholeFileView.h"
#include "PreviewWidget.h"
#include "ProblemsView.h"
#include "WindowFixture.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>

namespace {

using OffscreenWindowTest = WindowTest;

TEST_F(OffscreenWindowTest, WithoutOpenGLWidgetsThePreviewSaysSoAndTheWindowWorksOn)
{
    ASSERT_FALSE(PreviewWidgetSupported());
    TForm1& form = MakeForm();
    form.show();
    EXPECT_EQ(form.dkPreview, nullptr);  // nothing is made before it is asked for
    // One 表示 menu; the preview's item comes after the items it held before (the byte
    // tools' items), and only items added later follow it.
    int viewMenus = 0;
    for (const QAction* menu : form.mmMain->actions())
        viewMenus += menu->text() == QString::fromUtf8("表示(&V)");
    EXPECT_EQ(viewMenus, 1);
    const QList<QAction*> items = form.ViewMenu()->actions();
    ASSERT_TRUE(items.contains(form.miPreview));
    EXPECT_GT(items.indexOf(form.miPreview), items.indexOf(form.ByteTools().Data().miData));
    EXPECT_LT(items.indexOf(form.miPreview), items.indexOf(form.Problems().MenuItem()));
    EXPECT_EQ(form.miPreview->text(), QString::fromUtf8("3Dプレビュー(&3)"));
    EXPECT_FALSE(form.miPreview->isChecked());

    form.miPreview->trigger();
    ASSERT_NE(form.dkPreview, nullptr);
    EXPECT_TRUE(form.dkPreview->isVisible());
    EXPECT_TRUE(form.dkPreview->isFloating());
    EXPECT_EQ(form.dkPreview->Preview(), nullptr);
    const QLabel* note = form.dkPreview->findChild<QLabel*>();
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->text(), QString::fromUtf8(TPreviewDock::UnsupportedText));
    form.OpenFile(WriteModel("sample.TMD", tmdwrite::SampleModel()));
    Select(form.tvChunkList, {0, 1});
    Select(form.tvBone, {0});
    form.repaint();
    EXPECT_EQ(Lines(form.txtBone)[0], "XObjNum: 1");
    EXPECT_TRUE(Errors.empty());
}

}  // namespace
