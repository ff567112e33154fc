// The hex view unit's message boxes: the style flags, the codes of the buttons, a box as it
// shows, and the text of each kind of error.
#include "OrnMessageBox.h"

#include "Errors.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <utility>

namespace {

using TButtons = std::vector<std::pair<QMessageBox::StandardButton, int>>;

// The low hex digit picks the buttons and the next one the icon, independently: 0x24 is the
// question icon of 0x20 with the Yes and No of 0x04. Values outside the known ones fall back, 0x06
// to a lone OK and 0x50 to no icon.
TEST(MessageBoxStyle, FlagsGiveTheIconAndTheButtonsWithTheirCodes)
{
    struct TCase {
        int Flags;
        QMessageBox::Icon Icon;
        TButtons Buttons;
    };
    const TCase cases[] = {
        {0x00, QMessageBox::NoIcon, {{QMessageBox::Ok, 1}}},
        {0x01, QMessageBox::NoIcon, {{QMessageBox::Ok, 1}, {QMessageBox::Cancel, 2}}},
        {0x02,
         QMessageBox::NoIcon,
         {{QMessageBox::Abort, 3}, {QMessageBox::Retry, 4}, {QMessageBox::Ignore, 5}}},
        {0x03,
         QMessageBox::NoIcon,
         {{QMessageBox::Yes, 6}, {QMessageBox::No, 7}, {QMessageBox::Cancel, 2}}},
        {0x04, QMessageBox::NoIcon, {{QMessageBox::Yes, 6}, {QMessageBox::No, 7}}},
        {0x05, QMessageBox::NoIcon, {{QMessageBox::Retry, 4}, {QMessageBox::Cancel, 2}}},
        {0x06, QMessageBox::NoIcon, {{QMessageBox::Ok, 1}}},
        {0x10, QMessageBox::Critical, {{QMessageBox::Ok, 1}}},
        {0x24, QMessageBox::Question, {{QMessageBox::Yes, 6}, {QMessageBox::No, 7}}},
        {0x31, QMessageBox::Warning, {{QMessageBox::Ok, 1}, {QMessageBox::Cancel, 2}}},
        {0x40, QMessageBox::Information, {{QMessageBox::Ok, 1}}},
        {0x50, QMessageBox::NoIcon, {{QMessageBox::Ok, 1}}},
    };
    for (const TCase& c : cases) {
        const TOrnMessageBoxStyle style = MessageBoxStyleOf(c.Flags);
        EXPECT_EQ(style.Icon, c.Icon) << std::hex << c.Flags;
        TButtons got;
        // The buttons are copied into pairs so that one comparison covers their order, number and
        // codes. CodeOf has to agree with the code stored beside each button.
        for (const TOrnMessageBoxStyle::TButton& b : style.Buttons) {
            got.push_back({b.Button, b.Code});
            EXPECT_EQ(style.CodeOf(b.Button), b.Code) << std::hex << c.Flags;
        }
        EXPECT_EQ(got, c.Buttons) << std::hex << c.Flags;
    }
}

// The answer is 2 even for Yes and No, where no Cancel button exists. Only the box with a lone OK
// answers 1 here.
TEST(MessageBoxStyle, ABoxClosedWithoutAButtonAnswersCancelOrOk)
{
    EXPECT_EQ(MessageBoxStyleOf(0x04).CodeOf(QMessageBox::NoButton), 2);
    EXPECT_EQ(MessageBoxStyleOf(0x01).CodeOf(QMessageBox::Escape), 2);
    EXPECT_EQ(MessageBoxStyleOf(0x00).CodeOf(QMessageBox::NoButton), 1);
}

TEST(MessageBoxShow, ShowsTheTextUnderTheApplicationsTitleAndAnswersTheButtonsCode)
{
    // The display name belongs to the whole application, so it is put back after the box for the
    // tests that follow.
    const QString oldName = QApplication::applicationDisplayName();
    QApplication::setApplicationDisplayName(QStringLiteral("hexview"));
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int buttons = 0;
    // ShowMessageBox returns only once the box is answered. The timer is therefore set beforehand
    // and fires inside the box's own event loop, where the box is the active modal widget.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        buttons = static_cast<int>(box->buttons().size());
        // The click comes last because it ends the box; everything to be checked has been copied
        // out by then.
        box->button(QMessageBox::No)->click();
    });
    // 0x23 joins the question icon of 0x20 with the Yes, No and Cancel of 0x03, so three buttons
    // are expected and No answers 7.
    EXPECT_EQ(ShowMessageBox(QStringLiteral("ファイルを保存しますか"), 0x23), 7);
    QApplication::setApplicationDisplayName(oldName);
    EXPECT_EQ(title, QStringLiteral("hexview"));
    EXPECT_EQ(text, QStringLiteral("ファイルを保存しますか"));
    EXPECT_EQ(icon, QMessageBox::Question);
    EXPECT_EQ(buttons, 3);
}

TEST(MessageBoxShow, TextsThatLookLikeMarkupShowAsTheyAre)
{
    // A file name or a name from a file: the tags and the entity must show, not format.
    const QString text = QStringLiteral("ファイル /tmp/<i>m &lt; x.TMD/a.TMD は開けません");
    const std::pair<const char*, std::function<void()>> boxes[] = {
        {"ShowMessageBox", [&] { ShowMessageBox(text, 0x10); }},
        {"ShowErrorBox", [&] { ShowErrorBox(nullptr, text); }},
        {"ShowTextBox",
         [&] {
             ShowTextBox(nullptr, QMessageBox::Warning, QStringLiteral("t"), text, QMessageBox::Ok);
         }},
    };
    for (const auto& [name, show] : boxes) {
        SCOPED_TRACE(name);
        Qt::TextFormat format = Qt::AutoText;
        QString shown;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            format = box->textFormat();
            shown = box->text();
            box->button(QMessageBox::Ok)->click();
        });
        show();
        EXPECT_EQ(format, Qt::PlainText);
        EXPECT_EQ(shown, text);
    }
}

TEST(MessageBoxErrorText, TextOfEachKindOfError)
{
    // Catching everything lets one helper take any thrown type, even an int, and hand it on as an
    // exception_ptr, the form ErrorText takes.
    const auto textOf = [](auto thrown) {
        try {
            thrown();
        } catch (...) {
            return ErrorText(std::current_exception()).toStdString();
        }
        // Reached only if the callable returns normally; the text matches no expectation, so the
        // check fails.
        return std::string("nothing thrown");
    };
    EXPECT_EQ(textOf([] { throw std::bad_alloc(); }), "Out of memory");
    // bad_array_new_length derives from bad_alloc and so shares its text.
    EXPECT_EQ(textOf([] { throw std::bad_array_new_length(); }), "Out of memory");
    EXPECT_EQ(textOf([] { throw EReadError(); }), "ストリームからの読み込みエラー");
    EXPECT_EQ(textOf([] { throw std::runtime_error("boom"); }), "boom");
    EXPECT_EQ(textOf([] { throw 7; }), "Unknown error");
}

}  // namespace
