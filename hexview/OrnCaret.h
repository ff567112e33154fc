#pragma once
// A system-style caret for one widget: a bitmap combined with the screen by exclusive-or,
// blinking at the platform's cursor flash time. Show and hide nest like the system's
// calls: the caret is visible only while every Hide has been matched by a Show.
#include <QImage>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QTimer>

class QPainter;
class QWidget;

class TOrnCaret : public QObject {
    Q_OBJECT
public:
    // surface is the widget the caret is drawn on; it is repainted where the caret changes.
    explicit TOrnCaret(QWidget* surface);

    // Makes the caret from bitmap, hidden (one hide pending), at (0, 0). Replaces any caret.
    void Create(const QImage& bitmap);
    // Removes the caret; false when there is none.
    bool Destroy();
    bool Exists() const { return FExists; }

    void SetPos(QPoint pos);
    QPoint Pos() const { return FPos; }
    // ShowCaret: undoes one Hide; false when there is no caret or nothing to undo.
    bool Show();
    // HideCaret: one more Hide; false when there is no caret.
    bool Hide();

    // Shown (all hides matched), whatever the blink phase.
    bool IsShown() const { return FExists && FHideCount == 0; }
    // Shown and in the lit half of the blink.
    bool IsLit() const { return IsShown() && FLit; }
    QRect Rect() const;
    const QImage& Bitmap() const { return FBitmap; }

    // Draws the lit caret over what painter has drawn (exclusive-or). Call last in a paint.
    void Paint(QPainter& painter) const;

private:
    void Blink();
    void RestartBlink();
    void Repaint();

    QWidget* FSurface;  // not owned
    QTimer FTimer;
    QImage FBitmap;
    QPoint FPos;
    int FHideCount = 0;
    bool FExists = false;
    bool FLit = true;
};
