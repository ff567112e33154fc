/*
 * Keeps a bitmap, a position, a hide count and a blink phase, and asks the widget to repaint the
 * caret's rectangle when what is seen may change. Paint does the drawing and is called from the
 * widget's own paint event. Create comes first: Show, Hide and SetPos return early without a
 * caret, and a new caret needs one Show to appear.
 */
#include "OrnCaret.h"

#include <QApplication>
#include <QPainter>
#include <QWidget>

TOrnCaret::TOrnCaret(QWidget* surface) : QObject(surface), FSurface(surface)
{
    connect(&FTimer, &QTimer::timeout, this, &TOrnCaret::Blink);
}

void TOrnCaret::Create(const QImage& bitmap)
{
    if (FExists)
        Repaint();
    FBitmap = bitmap.convertToFormat(QImage::Format_RGB32);
    FPos = QPoint(0, 0);
    FHideCount = 1;
    FExists = true;
    FLit = true;
    FTimer.stop();
}

bool TOrnCaret::Destroy()
{
    if (!FExists)
        return false;
    // Tested while FExists is still true: IsLit answers false without a caret, and the last image
    // would stay on screen.
    if (IsLit())
        Repaint();
    FExists = false;
    FHideCount = 0;
    FTimer.stop();
    return true;
}

void TOrnCaret::SetPos(QPoint pos)
{
    if (!FExists || pos == FPos)
        return;
    // Rect follows FPos, so the old place is repainted before the move and the new one after it,
    // by RestartBlink.
    if (IsLit())
        Repaint();
    FPos = pos;
    if (IsShown())
        RestartBlink();
}

bool TOrnCaret::Show()
{
    if (!FExists || FHideCount == 0)
        return false;
    if (--FHideCount == 0)
        RestartBlink();
    return true;
}

bool TOrnCaret::Hide()
{
    if (!FExists)
        return false;
    if (IsLit())
        Repaint();
    if (FHideCount++ == 0)
        FTimer.stop();
    return true;
}

QRect TOrnCaret::Rect() const
{
    return QRect(FPos, FBitmap.size());
}

void TOrnCaret::Paint(QPainter& painter) const
{
    if (!IsLit() || FBitmap.isNull())
        return;
    painter.save();
    painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    painter.drawImage(FPos, FBitmap);
    painter.restore();
}

void TOrnCaret::Blink()
{
    FLit = !FLit;
    Repaint();
}

void TOrnCaret::RestartBlink()
{
    // Like the system caret, a caret that is shown or moved starts lit.
    FLit = true;
    Repaint();
    const int flash = QApplication::cursorFlashTime();
    if (flash > 0)
        FTimer.start(flash / 2);
    else
        FTimer.stop();  // no blinking wanted: stays lit
}

void TOrnCaret::Repaint()
{
    if (FSurface && !FBitmap.isNull())
        FSurface->update(Rect());
}
