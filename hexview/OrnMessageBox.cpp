/*
 * Translates the system's message box flags into Qt buttons and an icon, and Qt's answer back into
 * the system's codes. ShowMessageBox builds a style from the flags, runs the box and hands the
 * result of exec to that same style's CodeOf. ShowErrorBox goes through ShowTextBox. ErrorText
 * stands apart and turns a captured exception into a message.
 */
#include "OrnMessageBox.h"

#include "Errors.h"

#include <QApplication>

#include <new>

int TOrnMessageBoxStyle::CodeOf(int pressed) const
{
    for (const TButton& b : Buttons)
        if (b.Button == pressed)
            return b.Code;
    // Reached when the result matches no listed button. For Yes/No this gives 2, a code neither
    // button carries, so callers must expect it.
    return Buttons.size() > 1 ? 2 : 1;
}

TOrnMessageBoxStyle MessageBoxStyleOf(int flags)
{
    TOrnMessageBoxStyle style;
    // One hex digit picks the icon, the lowest one the buttons: 0x24 gives the question icon with
    // Yes (6) and No (7).
    switch (flags & 0xF0) {
    case 0x10: style.Icon = QMessageBox::Critical; break;
    case 0x20: style.Icon = QMessageBox::Question; break;
    case 0x30: style.Icon = QMessageBox::Warning; break;
    case 0x40: style.Icon = QMessageBox::Information; break;
    default: break;
    }
    switch (flags & 0x0F) {
    case 1: style.Buttons = {{QMessageBox::Ok, 1}, {QMessageBox::Cancel, 2}}; break;
    case 2:
        style.Buttons = {
            {QMessageBox::Abort, 3}, {QMessageBox::Retry, 4}, {QMessageBox::Ignore, 5}};
        break;
    case 3:
        style.Buttons = {{QMessageBox::Yes, 6}, {QMessageBox::No, 7}, {QMessageBox::Cancel, 2}};
        break;
    case 4: style.Buttons = {{QMessageBox::Yes, 6}, {QMessageBox::No, 7}}; break;
    case 5: style.Buttons = {{QMessageBox::Retry, 4}, {QMessageBox::Cancel, 2}}; break;
    default: style.Buttons = {{QMessageBox::Ok, 1}}; break;
    }
    return style;
}

int ShowMessageBox(const QString& text, int flags)
{
    const TOrnMessageBoxStyle style = MessageBoxStyleOf(flags);
    QMessageBox box;
    box.setWindowTitle(QApplication::applicationDisplayName());
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    if (style.Icon != QMessageBox::NoIcon)
        box.setIcon(style.Icon);
    QMessageBox::StandardButtons set;
    for (const TOrnMessageBoxStyle::TButton& b : style.Buttons)
        set |= b.Button;
    box.setStandardButtons(set);
    return style.CodeOf(box.exec());
}

void ShowErrorBox(QWidget* parent, const QString& message)
{
    ShowTextBox(parent, QMessageBox::Critical, QApplication::applicationDisplayName(), message,
                QMessageBox::Ok);
}

QMessageBox::StandardButton ShowTextBox(QWidget* parent, QMessageBox::Icon icon,
                                        const QString& title, const QString& text,
                                        QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton)
{
    // The box starts with empty text, so the format is already plain when the caller's text goes
    // in.
    QMessageBox box(icon, title, QString(), buttons, parent);
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    box.setDefaultButton(defaultButton);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

QString ErrorText(std::exception_ptr error)
{
    // error must hold an exception, since a null pointer may not be rethrown. std::bad_alloc
    // derives from std::exception, so its handler has to come first.
    try {
        std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
        return QString::fromUtf8(EOutOfMemory().what());
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}
