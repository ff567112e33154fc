// The caret: nested show and hide, exclusive-or drawing and blinking.
#include "OrnCaret.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QElapsedTimer>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

template <class F> bool WaitUntil(F done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

QImage Block(QColor color, int width = 8, int height = 18)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

TEST(Caret, ShowAndHideNestLikeTheSystemCaret)
{
    QWidget surface;
    TOrnCaret caret(&surface);
    EXPECT_FALSE(caret.Show());  // no caret yet
    EXPECT_FALSE(caret.Hide());
    EXPECT_FALSE(caret.Destroy());

    caret.Create(Block(Qt::white));
    EXPECT_TRUE(caret.Exists());
    EXPECT_FALSE(caret.IsShown());  // a new caret starts hidden
    EXPECT_TRUE(caret.Show());
    EXPECT_TRUE(caret.IsShown());
    EXPECT_FALSE(caret.Show());  // nothing left to undo
    EXPECT_TRUE(caret.IsShown());
    caret.Hide();
    caret.Hide();
    caret.Show();
    EXPECT_FALSE(caret.IsShown());  // one hide still pending
    caret.Show();
    EXPECT_TRUE(caret.IsShown());

    caret.SetPos(QPoint(30, 40));
    EXPECT_EQ(caret.Rect(), QRect(30, 40, 8, 18));
    EXPECT_TRUE(caret.Destroy());
    EXPECT_FALSE(caret.IsShown());
    EXPECT_FALSE(caret.Destroy());
}

TEST(Caret, DrawnByExclusiveOr)
{
    QWidget surface;
    TOrnCaret caret(&surface);
    QImage bitmap = Block(Qt::black);
    {
        QPainter p(&bitmap);
        p.fillRect(QRect(0, 0, 2, 18), Qt::white);  // a 2-pixel bar on black
    }
    caret.Create(bitmap);
    caret.SetPos(QPoint(4, 2));
    caret.Show();

    QImage screen(20, 24, QImage::Format_RGB32);
    screen.fill(QColor(10, 200, 40));
    {
        QPainter p(&screen);
        caret.Paint(p);
    }
    EXPECT_EQ(QColor(screen.pixel(4, 2)), QColor(245, 55, 215));  // white inverts
    EXPECT_EQ(QColor(screen.pixel(5, 19)), QColor(245, 55, 215));
    EXPECT_EQ(QColor(screen.pixel(6, 10)), QColor(10, 200, 40));  // black leaves it
    EXPECT_EQ(QColor(screen.pixel(3, 10)), QColor(10, 200, 40));  // outside the caret
    {
        QPainter p(&screen);
        caret.Paint(p);  // a second pass gives the screen back
    }
    EXPECT_EQ(QColor(screen.pixel(4, 2)), QColor(10, 200, 40));

    caret.Hide();
    QImage untouched = screen;
    {
        QPainter p(&screen);
        caret.Paint(p);
    }
    EXPECT_EQ(screen, untouched);  // a hidden caret draws nothing
}

TEST(Caret, BlinksAtTheCursorFlashTime)
{
    const int oldFlash = QApplication::cursorFlashTime();
    QApplication::setCursorFlashTime(60);
    {
        QWidget surface;
        TOrnCaret caret(&surface);
        caret.Create(Block(Qt::white));
        caret.Show();
        EXPECT_TRUE(caret.IsLit());  // shown means lit at once
        EXPECT_TRUE(WaitUntil([&] { return !caret.IsLit(); }, 2000));
        EXPECT_TRUE(WaitUntil([&] { return caret.IsLit(); }, 2000));
        // Moving restarts the lit half; a hidden caret stops blinking.
        EXPECT_TRUE(WaitUntil([&] { return !caret.IsLit(); }, 2000));
        caret.SetPos(QPoint(1, 1));
        EXPECT_TRUE(caret.IsLit());
        caret.Hide();
        EXPECT_FALSE(caret.IsLit());
    }
    QApplication::setCursorFlashTime(0);
    {
        QWidget surface;
        TOrnCaret caret(&surface);
        caret.Create(Block(Qt::white));
        caret.Show();
        QTest::qWait(100);
        EXPECT_TRUE(caret.IsLit());  // no flash time: a steady caret
    }
    QApplication::setCursorFlashTime(oldFlash);
}

}  // namespace
