/*
 * Maps a key press either to an operation or to typed text, through two stateless functions that
 * depend only on their arguments.
 */
#include "OrnKeys.h"

TOrnKeyOp KeyOpOf(int key, Qt::KeyboardModifiers modifiers)
{
    const bool ctrl = modifiers & Qt::ControlModifier;
    const bool shift = modifiers & Qt::ShiftModifier;
    // The key is rewritten before the switch, so Shift+Tab reaches the Left case whether it
    // arrives as Backtab or as Tab with Shift.
    if (key == Qt::Key_Backtab || (key == Qt::Key_Tab && shift))
        key = Qt::Key_Left;
    else if (key == Qt::Key_Space)
        key = shift ? Qt::Key_PageUp : Qt::Key_PageDown;

    switch (key) {
    case Qt::Key_C: return ctrl ? koCopy : koNone;
    case Qt::Key_X: return ctrl ? koCut : koNone;
    case Qt::Key_V: return ctrl ? koPaste : koNone;
    case Qt::Key_Backspace:
    case Qt::Key_Left: return koPrevCell;
    case Qt::Key_Tab:
    case Qt::Key_Right: return koNextCell;
    case Qt::Key_PageUp: return koPageUp;
    case Qt::Key_PageDown: return koPageDown;
    case Qt::Key_End: return ctrl ? koCtrlEnd : koEnd;
    case Qt::Key_Home: return ctrl ? koCtrlHome : koHome;
    case Qt::Key_Up: return koLineUp;
    case Qt::Key_Down: return koLineDown;
    case Qt::Key_Insert: return koToggleInsert;
    case Qt::Key_Delete: return ctrl ? koDeleteSelection : koNone;
    default: return koNone;
    }
}

QString TypedCharacters(Qt::KeyboardModifiers modifiers, const QString& text)
{
    const bool ctrl = modifiers & Qt::ControlModifier;
    const bool alt = modifiers & Qt::AltModifier;
    // Control and Alt together pass through to the plain text return below, because AltGr can
    // arrive as that pair and its characters must still be typed.
    if (alt && !ctrl)
        return QString();
    if (!ctrl || alt)
        return text;
    QString result;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // The mask keeps the low five bits, so 'c' (0x63) and 'C' (0x43) both become 0x03. Text
        // that is already a control code is kept as it is.
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z'))
            result += QChar(u & 0x1F);
        else if (u < 0x20)
            result += c;
    }
    return result;
}
