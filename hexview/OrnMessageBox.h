#pragma once
// The hex view unit's message boxes: the system-style message box and the standard error
// box, both with the application's title, and the text an error shows in them.
#include <QMessageBox>
#include <QString>

#include <exception>
#include <vector>

// What the system's style flags ask for: 0 one OK button; 1 OK/Cancel, 2 Abort/Retry/Ignore,
// 3 Yes/No/Cancel, 4 Yes/No, 5 Retry/Cancel; 0x10 error, 0x20 question, 0x30 warning,
// 0x40 information icon. Each button answers with the system's code (1 OK, 2 Cancel,
// 3 Abort, 4 Retry, 5 Ignore, 6 Yes, 7 No).
struct TOrnMessageBoxStyle {
    struct TButton {
        QMessageBox::StandardButton Button;
        int Code;
    };
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    std::vector<TButton> Buttons;

    // The code of the button pressed; a box closed by the window's close button answers
    // Cancel when it has more than one button, OK when it has one.
    int CodeOf(int pressed) const;
};
TOrnMessageBoxStyle MessageBoxStyleOf(int flags);

// Message box with the application's title: flags as above. Returns the button's code.
int ShowMessageBox(const QString& text, int flags);
// The standard error box: the message, an error icon and OK.
void ShowErrorBox(QWidget* parent, const QString& message);
// A box whose text shows as it is written: file names and names from a file never turn into
// markup. Returns the button pressed.
QMessageBox::StandardButton ShowTextBox(
    QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
    QMessageBox::StandardButtons buttons,
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

// The text of an error as the error box shows it: "Out of memory" for a failed allocation,
// the message of any other exception, "Unknown error" for anything else thrown.
QString ErrorText(std::exception_ptr error);
