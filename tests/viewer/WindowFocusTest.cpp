// The keyboard across the whole window: menu access keys work wherever the focus is, and
// focus changes never put up a box.
#include "OrnBinEditor.h"
#include "OrnCaret.h"
#include "WindowFixture.h"

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {

// Answers every message box that comes up while it lives and keeps its text, so that a
// box is a failure and never a hang.
class TBoxWatcher {
public:
    TBoxWatcher()
    {
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                Texts.push_back(box->text().toStdString());
                box->done(QMessageBox::Ok);
            }
        });
        FTimer.start(20);
    }
    std::vector<std::string> Texts;

private:
    QTimer FTimer;
};

class WindowFocusTest : public WindowTest {
protected:
    TForm1& ShowForm()
    {
        TForm1& form = MakeForm();
        form.show();
        QApplication::setActiveWindow(&form);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&form));
        return form;
    }

    // The offscreen platform leaves a closed menu's window active: activate ours again.
    static void Focus(QWidget* control)
    {
        QApplication::setActiveWindow(control->window());
        control->setFocus();
        QApplication::processEvents();
        ASSERT_TRUE(control->hasFocus()) << control->metaObject()->className();
    }
};

TEST_F(WindowFocusTest, AltFOpensTheFileMenuFromEveryControl)
{
    TBoxWatcher boxes;
    TForm1& form = ShowForm();
    form.OpenFile(WriteModel("sample.TMD", tmdwrite::SampleModel()));
    for (QWidget* control :
         {static_cast<QWidget*>(form.txtBone), static_cast<QWidget*>(form.edHex),
          static_cast<QWidget*>(form.tvChunkList), static_cast<QWidget*>(form.tvBone),
          static_cast<QWidget*>(form.txtChunk)}) {
        SCOPED_TRACE(control->metaObject()->className());
        Focus(control);
        QTest::keyClick(control, Qt::Key_F, Qt::AltModifier);
        EXPECT_TRUE(QTest::qWaitFor([&] { return form.miFile->isVisible(); }, 2000));
        form.miFile->hide();
        QApplication::processEvents();
    }
    EXPECT_EQ(boxes.Texts, std::vector<std::string>{});
    EXPECT_TRUE(Errors.empty());
}

TEST_F(WindowFocusTest, AltFThenXFromTheHexViewExitsWithoutABox)
{
    // The menu takes the focus twice: once for its popup, once more for the menu bar that
    // drives it from the keyboard. The hex view loses its caret the first time.
    TBoxWatcher boxes;
    TForm1& form = ShowForm();
    Focus(form.edHex);
    ASSERT_TRUE(form.edHex->Caret().Exists());
    QSignalSpy exits(form.miExit, &QAction::triggered);
    QTest::keyClick(form.edHex, Qt::Key_F, Qt::AltModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.miFile->isVisible(); }, 2000));
    QTest::keyClick(form.miFile, Qt::Key_X);
    EXPECT_TRUE(QTest::qWaitFor([&] { return exits.count() == 1; }, 2000));
    EXPECT_EQ(boxes.Texts, std::vector<std::string>{});
    // The closed menu gives the focus back, and the caret with it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.edHex->hasFocus(); }, 2000));
    EXPECT_TRUE(form.edHex->Caret().Exists());
    EXPECT_TRUE(form.edHex->CaretShown());
}

}  // namespace
