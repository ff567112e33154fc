#pragma once
// The hex view's keys, free of widgets: the key table (which operation a key going down asks
// for) and the characters a key types.
#include <QString>
#include <Qt>

#include <cstdint>

enum TOrnKeyOp : std::uint8_t {
    koNone,
    koCopy,
    koCut,
    koPaste,
    koPrevCell,
    koNextCell,
    koPageUp,
    koPageDown,
    koEnd,
    koCtrlEnd,
    koHome,
    koCtrlHome,
    koLineUp,
    koLineDown,
    koToggleInsert,
    koDeleteSelection,
};

// Shift+Tab is Left; Space pages, up with Shift and down without. C, X and V copy, cut and
// paste with Control (whatever else is down); Delete deletes with Control only; Backspace
// moves left, Tab right; End and Home go to the data's ends with Control.
TOrnKeyOp KeyOpOf(int key, Qt::KeyboardModifiers modifiers);

// The characters a key gives, as the system's character messages give them: with Control
// (and no Alt), a letter is its control code and nothing else is typed; with Alt alone the
// key goes to the menus and types nothing; otherwise whatever text the platform attached to
// the key.
QString TypedCharacters(Qt::KeyboardModifiers modifiers, const QString& text);
