// The hex view's keys without a widget: the key table and the characters a key types.
#include "OrnKeys.h"

#include <gtest/gtest.h>

namespace {

// Runs two tables of cases straight through KeyOpOf and TypedCharacters, passing key codes,
// modifiers and text as plain values, so no event is sent. One table maps a key and its modifiers
// to an operation, the other maps modifiers and a key's text to the characters typed. Rows share
// no state, and a failing row does not stop those after it.
const Qt::KeyboardModifiers None = Qt::NoModifier;
const Qt::KeyboardModifiers Shift = Qt::ShiftModifier;
const Qt::KeyboardModifiers Ctrl = Qt::ControlModifier;
const Qt::KeyboardModifiers Alt = Qt::AltModifier;

// Shift+Left asks for the same koPrevCell as plain Left, so the operation alone does not tell a
// caller to extend a selection.
TEST(KeyTable, EachKeyAsksForItsOperation)
{
    struct TCase {
        int Key;
        Qt::KeyboardModifiers Modifiers;
        TOrnKeyOp Op;
    };
    // Extra modifiers do not block a match: Ctrl+Alt+X still cuts and Ctrl+Shift+End is still
    // koCtrlEnd. Shift turns Space and Tab around, and Backtab goes back with or without it.
    // Delete needs Ctrl.
    const TCase cases[] = {
        {Qt::Key_C, Ctrl, koCopy},
        {Qt::Key_C, None, koNone},
        {Qt::Key_C, Ctrl | Shift, koCopy},
        {Qt::Key_X, Ctrl | Alt, koCut},
        {Qt::Key_X, Shift, koNone},
        {Qt::Key_V, Ctrl, koPaste},
        {Qt::Key_V, Alt, koNone},
        {Qt::Key_Left, None, koPrevCell},
        {Qt::Key_Left, Shift, koPrevCell},
        {Qt::Key_Backspace, None, koPrevCell},
        {Qt::Key_Backtab, Shift, koPrevCell},
        {Qt::Key_Backtab, None, koPrevCell},
        {Qt::Key_Tab, Shift, koPrevCell},
        {Qt::Key_Tab, None, koNextCell},
        {Qt::Key_Tab, Ctrl, koNextCell},
        {Qt::Key_Right, None, koNextCell},
        {Qt::Key_Space, None, koPageDown},
        {Qt::Key_Space, Shift, koPageUp},
        {Qt::Key_Space, Ctrl, koPageDown},
        {Qt::Key_PageUp, None, koPageUp},
        {Qt::Key_PageDown, Shift, koPageDown},
        {Qt::Key_End, None, koEnd},
        {Qt::Key_End, Ctrl, koCtrlEnd},
        {Qt::Key_End, Ctrl | Shift, koCtrlEnd},
        {Qt::Key_Home, Shift, koHome},
        {Qt::Key_Home, Ctrl, koCtrlHome},
        {Qt::Key_Up, None, koLineUp},
        {Qt::Key_Down, Ctrl, koLineDown},
        {Qt::Key_Insert, None, koToggleInsert},
        {Qt::Key_Insert, Shift, koToggleInsert},
        {Qt::Key_Delete, None, koNone},
        {Qt::Key_Delete, Shift, koNone},
        {Qt::Key_Delete, Ctrl, koDeleteSelection},
        {Qt::Key_A, Ctrl, koNone},
        {Qt::Key_Return, None, koNone},
        {Qt::Key_Escape, None, koNone},
        {Qt::Key_Shift, Shift, koNone},
        {Qt::Key_F1, None, koNone},
    };
    // std::hex stays in force for both numbers, so a failing Ctrl+C reads "43 with 4000000".
    for (const TCase& c : cases)
        EXPECT_EQ(KeyOpOf(c.Key, c.Modifiers), c.Op)
            << std::hex << c.Key << " with " << c.Modifiers.toInt();
}

TEST(KeyTable, TypedCharactersFollowControlAndAlt)
{
    struct TCase {
        const char* Name;
        Qt::KeyboardModifiers Modifiers;
        // For Control with a letter this may hold the letter or its control code already, and both
        // must give one result.
        QString Text;
        QString Typed;
    };
    // A letter's control code is its place in the alphabet whatever its case: a gives 1, Z gives
    // 26 (0x1A).
    const TCase cases[] = {
        {"plain text as it comes", None, QStringLiteral("a"), QStringLiteral("a")},
        {"Shift changes nothing here", Shift, QStringLiteral("F"), QStringLiteral("F")},
        {"more than one character", None, QStringLiteral("ab"), QStringLiteral("ab")},
        {"Control with a letter: its control code", Ctrl, QStringLiteral("a"), QString(QChar(1))},
        {"Control with a capital", Ctrl | Shift, QStringLiteral("Z"), QString(QChar(0x1A))},
        {"Control with the letter's code already", Ctrl, QString(QChar(3)), QString(QChar(3))},
        {"Control with a digit types nothing", Ctrl, QStringLiteral("5"), QString()},
        {"Control with a sign types nothing", Ctrl, QStringLiteral("@"), QString()},
        {"Alt alone types nothing", Alt, QStringLiteral("a"), QString()},
        {"Alt with Shift types nothing", Alt | Shift, QStringLiteral("A"), QString()},
        {"Control with Alt (AltGr) types the text", Ctrl | Alt, QStringLiteral("@"),
         QStringLiteral("@")},
        {"no text", None, QString(), QString()},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(TypedCharacters(c.Modifiers, c.Text), c.Typed) << c.Name;
}

}  // namespace
