// The window's parts, layout, fonts, menus and settings.
#include "ByteTools.h"
#include "DataInspectorView.h"
#include "WholeFileView.h"
#include "IniFile.h"
#include "OrnBinEditor.h"
#include "ProblemsView.h"
#include "RecentMenu.h"
#include "StderrCapture.h"
#include "WidgetSupport.h"
#include "WindowFixture.h"

#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTimer>

#include <functional>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Counts the files renamed to one name in a folder, from the moment it is made.
class TRenameCounter {
public:
    // Non-blocking mode lets Count stop when the queue is empty instead of waiting for another
    // event. Renames made before the watch is added are not seen, so build the counter just before
    // the action to be measured.
    TRenameCounter(const std::string& folder, std::string name)
        : FHandle(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), FName(std::move(name))
    {
        // A constructor cannot use the fatal ASSERT macros, which return from the function, so the
        // failure is noted and construction goes on.
        EXPECT_GE(FHandle, 0);
        // With the names moved away between them, equal events in a row are not merged.
        EXPECT_GE(::inotify_add_watch(FHandle, folder.c_str(), IN_MOVED_FROM | IN_MOVED_TO), 0);
    }
    // Closing the handle also ends the watch on the folder.
    ~TRenameCounter() { ::close(FHandle); }

    // The total is kept between calls: each call drains the waiting events and adds them to what
    // was counted before.
    int Count()
    {
        // The buffer is read as event records and needs their alignment. One record with the
        // longest file name takes under 300 bytes, so at least one always fits; with a buffer too
        // small for it the read would fail.
        alignas(inotify_event) char buf[4096];
        ssize_t n;
        while ((n = ::read(FHandle, buf, sizeof buf)) > 0)
            for (char* p = buf; p < buf + n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(p);
                // A rename within the folder gives two events, one with the old name and one with
                // the new, and just the arrival under the wanted name adds 1. The length is
                // checked first because an event without a name has no text to compare; the name
                // ends at its first zero byte, before any padding.
                FCount += (e->mask & IN_MOVED_TO) && e->len > 0 && FName == e->name;
                // Records differ in length, so the step is the fixed part plus this record's name
                // field.
                p += sizeof(inotify_event) + e->len;
            }
        return FCount;
    }

private:
    int FHandle;
    std::string FName;
    int FCount = 0;
};

struct TPlaceCase {
    const char* Name;
    QRect Designed;
    QRect Grown;  // after the client area grew by 100 x 50
};

// A control held by one edge keeps its size, one held by both opposite edges stretches. With 100 x
// 50 more room the hex view goes from 631 to 731 wide at the same height, the chunk tree from 594
// to 644 high at the same width, and the bone text grows both ways.
TEST_F(WindowTest, ControlsKeepTheirAnchoredEdgesWhenResized)
{
    TForm1& form = MakeForm();
    form.show();
    QWidget* client = form.centralWidget();
    ASSERT_EQ(client->size(), QSize(855, 594));
    const std::pair<QWidget*, TPlaceCase> cases[] = {
        {form.tvChunkList, {"tvChunkList", QRect(0, 0, 217, 594), QRect(0, 0, 217, 644)}},
        {form.edHex, {"edHex", QRect(220, 0, 631, 285), QRect(220, 0, 731, 285)}},
        {form.tvBone, {"tvBone", QRect(220, 288, 345, 303), QRect(220, 288, 345, 353)}},
        {form.txtChunk, {"txtChunk", QRect(568, 288, 283, 165), QRect(568, 288, 383, 165)}},
        {form.txtBone, {"txtBone", QRect(568, 456, 283, 135), QRect(568, 456, 383, 185)}},
    };
    for (const auto& [control, c] : cases)
        EXPECT_EQ(control->geometry(), c.Designed) << c.Name;

    form.resize(form.width() + 100, form.height() + 50);
    QApplication::processEvents();
    ASSERT_EQ(client->size(), QSize(955, 644));
    for (const auto& [control, c] : cases)
        EXPECT_EQ(control->geometry(), c.Grown) << c.Name;

    // Going back to the first size must give the designed rectangles exactly, so that repeated
    // resizing leaves no drift.
    form.resize(form.width() - 100, form.height() - 50);
    QApplication::processEvents();
    for (const auto& [control, c] : cases)
        EXPECT_EQ(control->geometry(), c.Designed) << c.Name << " after shrinking back";
}

TEST(Anchors, FarEdgeOnlyMovesNoEdgeKeepsPlace)
{
    // The client is 30 wider and 10 lower than the design. Held by its right and bottom edges, the
    // control moves from 10, 10 to 40, 0; with no edge held it stays. In the last check the client
    // is 80 narrower, which would make the stretched width 20 - 80 = -60, and it is cut to 0.
    const QSize design(100, 100), client(130, 90);
    EXPECT_EQ(AnchoredRect(QRect(10, 10, 20, 20), akRight | akBottom, design, client),
              QRect(40, 0, 20, 20));
    EXPECT_EQ(AnchoredRect(QRect(10, 10, 20, 20), 0, design, client), QRect(10, 10, 20, 20));
    EXPECT_EQ(AnchoredRect(QRect(10, 10, 20, 20), akLeft | akRight, design, QSize(20, 100)),
              QRect(10, 10, 0, 20))
        << "a stretched control never gets a negative width";
}

TEST_F(WindowTest, FirstStartShowsTheDesignedWindow)
{
    TForm1& form = MakeForm();
    EXPECT_EQ(form.windowTitle(), QString::fromUtf8("Velmaro 1.0"));
    EXPECT_EQ(form.pos(), QPoint(192, 115));
    EXPECT_EQ(form.mmMain, form.menuBar());
    EXPECT_EQ(form.tvChunkList->model()->rowCount(), 0);
    EXPECT_EQ(form.tvBone->model()->rowCount(), 0);
    EXPECT_TRUE(form.txtChunk->toPlainText().isEmpty());
    EXPECT_TRUE(form.txtBone->toPlainText().isEmpty());
    EXPECT_EQ(form.edHex->FileSize(), 0);
    EXPECT_TRUE(Errors.empty());

    // The menu bar holds File first and the added menus after it; File holds Open, the
    // hidden recent list, the added items, the separator and Exit last; the designed items
    // have no shortcut key.
    ASSERT_GE(form.mmMain->actions().size(), 3);
    EXPECT_EQ(form.mmMain->actions()[0], form.miFile->menuAction());
    EXPECT_EQ(form.mmMain->actions()[1], form.EditMenu()->menuAction());
    EXPECT_EQ(form.mmMain->actions()[2], form.ViewMenu()->menuAction());
    EXPECT_EQ(form.miFile->title(), QString::fromUtf8("ファイル(&F)"));
    QList<QAction*> items = form.miFile->actions();
    ASSERT_GE(items.size(), 4);
    EXPECT_EQ(items[0], form.miOpen);
    EXPECT_EQ(items[1], form.miRecent->menuAction());
    EXPECT_TRUE(items.contains(form.N2));
    EXPECT_EQ(items.back(), form.miExit);
    // Reduced to the designed items, since the rule about shortcut keys covers these and not the
    // added ones.
    items = {form.miOpen, form.miRecent->menuAction(), form.N2, form.miExit};
    EXPECT_EQ(form.miOpen->text(), QString::fromUtf8("開く(&O)"));
    EXPECT_EQ(form.miRecent->title(), QString::fromUtf8("履歴(&R)"));
    EXPECT_EQ(form.miExit->text(), QString::fromUtf8("終了(&X)"));
    EXPECT_TRUE(form.N2->isSeparator());
    // An empty recent list is hidden but still in the menu, which is why it was found at index 1
    // above.
    EXPECT_FALSE(form.miRecent->menuAction()->isVisible());
    EXPECT_TRUE(form.miRecent->actions().isEmpty());
    for (QAction* a : items)
        EXPECT_TRUE(a->shortcut().isEmpty()) << a->text().toStdString();
    EXPECT_EQ(form.RecentMenu1->Parent(), form.miRecent);
}

TEST_F(WindowTest, DesignedFontsFallBackToTheInstalledGothicAndMonospace)
{
    TForm1& form = MakeForm();
    struct {
        const char* Name;
        QFont Font;
        // Either family passes: the designed one where it is installed, or its substitute.
        QStringList Families;
        int PixelSize;
    } cases[] = {
        {"window", form.font(), {"ＭＳ Ｐゴシック", "IPAPGothic"}, 12},
        {"tvChunkList", form.tvChunkList->font(), {"ＭＳ Ｐゴシック", "IPAPGothic"}, 12},
        {"txtChunk", form.txtChunk->font(), {"ＭＳ Ｐゴシック", "IPAPGothic"}, 12},
        {"txtBone", form.txtBone->font(), {"ＭＳ ゴシック", "IPAGothic"}, 13},
    };
    for (const auto& c : cases) {
        // QFont tells what was asked for; QFontInfo tells what the system really found, which is
        // what matters for a fallback.
        const QFontInfo shown(c.Font);
        EXPECT_TRUE(c.Families.contains(shown.family()))
            << c.Name << " shows " << shown.family().toStdString();
        EXPECT_EQ(shown.pixelSize(), c.PixelSize) << c.Name;
    }
    // Fixed pitch: a narrow and a wide letter take the same room.
    const QFontMetrics bone(form.txtBone->font());
    EXPECT_EQ(bone.horizontalAdvance('i'), bone.horizontalAdvance('W'));
    // The font property keeps the designed name even where that font is not installed. Measuring
    // has to go through DisplayFont, the one the view draws with.
    EXPECT_EQ(form.edHex->font().family(), QString::fromUtf8("FixedSys"));
    EXPECT_EQ(form.edHex->font().pixelSize(), 19);
    const QFontMetrics hex(form.edHex->DisplayFont());
    EXPECT_EQ(hex.horizontalAdvance('i'), hex.horizontalAdvance('W'))
        << "FixedSys stands in as a monospace font";
}

// The settings the design gives the hex view, and the pixels they make: from the one table
// the hex view's own tests check its defaults against.
TEST_F(WindowTest, HexViewHasItsDesignedSettings)
{
    ExpectDesignedSettings(*MakeForm().edHex);
}

TEST_F(WindowTest, TabOrderRunsBoneTextHexChunkTreeBoneTreeChunkText)
{
    TForm1& form = MakeForm();
    form.show();
    // Keyboard focus goes to widgets of the active window, so the Tab checks further down need
    // this.
    QApplication::setActiveWindow(&form);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    // The focus chain, as Tab and Shift+Tab follow it.
    const QWidget* expected[] = {form.txtBone, form.edHex, form.tvChunkList, form.tvBone,
                                 form.txtChunk};
    std::vector<const QWidget*> chain;
    QWidget* w = form.txtBone;
    do {
        // The chain also runs through widgets that are no Tab stops, so those without Tab focus,
        // hidden ones and those of other windows are left out.
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(&form) && w->window() == &form)
            chain.push_back(w);
        // The walk ends when it comes back to the bone text. The limit of 20 collected widgets
        // stops a chain that goes round without reaching it again.
        w = w->nextInFocusChain();
    } while (w != form.txtBone && chain.size() < 20);
    EXPECT_EQ(chain, std::vector<const QWidget*>(std::begin(expected), std::end(expected)));

    // The text boxes and trees pass Tab on (the hex view keeps it for its own columns).
    const std::pair<QWidget*, QWidget*> steps[] = {{form.txtBone, form.edHex},
                                                   {form.tvChunkList, form.tvBone},
                                                   {form.tvBone, form.txtChunk},
                                                   {form.txtChunk, form.txtBone}};
    for (const auto& [from, to] : steps) {
        from->setFocus();
        QTest::keyClick(from, Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), to) << from->metaObject()->className();
    }
}

struct TPositionCase {
    const char* Settings;
    QPoint Expected;
};

TEST_F(WindowTest, StoredPositionIsAppliedWhereItIsANumber)
{
    // The two keys are read independently: an unreadable left falls back to 192 while the top of
    // 200 beside it is used. Hexadecimal works with either case of the x, so 0x20 is 32 and 0X10
    // is 16.
    const TPositionCase cases[] = {
        {"", {192, 115}},
        {"[app]\nleft=abc\ntop=200\n", {192, 200}},
        {"[app]\nleft=0x20\ntop=0X10\n", {32, 16}},
        {"[app]\nleft=-5000\ntop=99999\n", {-5000, 99999}},  // off every screen, unchanged
        {"[other]\nleft=1\n", {192, 115}},
    };
    for (const TPositionCase& c : cases) {
        SCOPED_TRACE(c.Settings);
        WriteTextFile(SettingsFile(), c.Settings);
        EXPECT_EQ(MakeForm().pos(), c.Expected);
        // Closing here keeps the order right. Left to the next MakeForm, the old window would be
        // destroyed after the new one was built, and would write its own position over the file
        // prepared for the next case.
        CloseForm();
    }
    EXPECT_TRUE(Errors.empty());
}

TEST_F(WindowTest, DestroyingTheWindowWritesPositionAndRecentFiles)
{
    // The comment line and the width, which the window does not use, must come through unchanged.
    // The position is replaced in place, and entry 0 of the recent files becomes the model opened
    // below.
    WriteTextFile(SettingsFile(),
                  "; mine\n[app]\nleft=10\ntop=20\nwidth=99\n[files]\n0=/gone/a.TMD\n");
    const std::string model = WriteModel("m.TMD", tmdwrite::SampleModel());
    TForm1& form = MakeForm();
    form.OpenFile(model);
    form.move(300, 310);
    form.ByteTools().WholeFile().miFileOffsets->trigger();
    form.Problems().MenuItem()->trigger();
    // Made after the settings file was prepared, so that it counts only what closing the window
    // does.
    TRenameCounter writes(Dir.Path(), "velmaro.ini");
    CloseForm();
    EXPECT_EQ(ReadTextFile(SettingsFile()),
              "; mine\n[app]\nleft=300\ntop=310\nwidth=99\n[files]\n0=" + model +
                  "\n[view]\nfileoffsets=1\n[problems]\nvisible=1\n");
    // A single rename means that all sections reach the disk together, and no reader finds a file
    // with just some of them updated.
    EXPECT_EQ(writes.Count(), 1)
        << "the position, the recent files, the view settings and the problems list are written at once";
    EXPECT_TRUE(Errors.empty());
}

TEST_F(WindowTest, ExitByMenuAndByCloseButtonEndTheLoopAndSaveThePosition)
{
    const std::function<void(TForm1&)> ways[] = {
        [](TForm1& form) { form.miExit->trigger(); },
        [](TForm1& form) { form.close(); },
    };
    for (const auto& leave : ways) {
        TForm1& form = MakeForm();
        form.show();
        form.move(40, 50);
        // Queued and not called directly, so that the window is left from inside the event loop
        // started below; leaving before the loop runs would not end it.
        QTimer::singleShot(0, &form, [&] { leave(form); });
        QTimer watchdog;
        watchdog.setSingleShot(true);
        bool timedOut = false;
        QObject::connect(&watchdog, &QTimer::timeout, [&] {
            // If leaving does not end the loop, this does so after ten seconds with code 1, and
            // the test fails instead of hanging.
            timedOut = true;
            QApplication::exit(1);
        });
        watchdog.start(10000);
        EXPECT_EQ(QApplication::exec(), 0);
        EXPECT_FALSE(timedOut);
        CloseForm();
        const TIniFile ini(SettingsFile());
        // The fallback of 0 differs from both coordinates, so a value that was not stored cannot
        // pass.
        EXPECT_EQ(ini.ReadInteger("app", "left", 0), 40);
        EXPECT_EQ(ini.ReadInteger("app", "top", 0), 50);
        // Removed so that the second way starts from the defaults and cannot pass on values the
        // first one saved.
        std::filesystem::remove(SettingsFile());
    }
}

TEST_F(WindowTest, SettingsThatCannotBeWrittenAreReportedOnceAtExit)
{
    // The settings path is a folder: the new file cannot replace it.
    std::filesystem::create_directory(SettingsFile());
    const std::string model = WriteModel("m.TMD", tmdwrite::SampleModel());
    MakeForm().OpenFile(model);
    CloseForm();
    // Both the position and the recent file wait to be saved, yet one message has to do for them.
    ASSERT_EQ(Errors.size(), 1u) << "the recent list is not written after the first failure";
    EXPECT_EQ(Errors[0], "ファイル " + SettingsFile() + " に書き込めません");
}

// A named pipe would block the start, a link to a device would read without end: the
// window starts with the designed position, leaves the path as it is and says so.
TEST_F(WindowTest, ASettingsFileThatIsNotOursStartsTheDefaults)
{
    // Make puts the odd object at the settings path, and Kept checks after closing that it is
    // still the same kind of object and was not replaced by a regular file.
    struct TCase {
        const char* Name;
        std::function<bool(const std::string&)> Make;
        std::function<bool(const std::string&)> Kept;
    };
    const TCase cases[] = {
        {"a named pipe", [](const std::string& p) { return ::mkfifo(p.c_str(), 0600) == 0; },
         [](const std::string& p) { return std::filesystem::is_fifo(p); }},
        {"a link to /dev/zero",
         [](const std::string& p) { return ::symlink("/dev/zero", p.c_str()) == 0; },
         [](const std::string& p) { return std::filesystem::is_symlink(p); }},
    };
    // Started before the loop so that it gathers the output of both cases; the count at the end
    // relies on that.
    TStderrCapture err;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Clears away the previous case's object, as neither the pipe nor the link can be created
        // over an existing name. Removing a link leaves its target alone.
        std::filesystem::remove(SettingsFile());
        ASSERT_TRUE(c.Make(SettingsFile()));
        Errors.clear();
        EXPECT_EQ(MakeForm().pos(), QPoint(192, 115));
        CloseForm();
        EXPECT_EQ(Errors,
                  std::vector<std::string>{"ファイル " + SettingsFile() + " に書き込めません"});
        EXPECT_TRUE(c.Kept(SettingsFile()));
    }
    // Two windows were started on the same path, but the path may appear once in the whole output.
    EXPECT_EQ(Occurrences(err.Text(), SettingsFile()), 1) << "said once per path: " << err.Text();
}

TEST_F(WindowTest, ARecentPathWithALineBreakIsReportedAtExitAndNotStored)
{
    const std::string model = WriteModel("two\nlines.TMD", tmdwrite::SampleModel());
    TForm1& form = MakeForm();
    form.OpenFile(model);
    // While the window is open the path is an ordinary recent entry; the line break matters only
    // when the list is stored.
    ASSERT_EQ(form.RecentMenu1->Files(), std::vector<std::string>{model});
    CloseForm();
    EXPECT_EQ(Errors, std::vector<std::string>{"ファイル名 " + model +
                                               " は改行を含むので履歴に保存できません"});
    const TIniFile ini(SettingsFile());
    // An empty result, and not the fallback, shows that entry 0 was written without a value.
    EXPECT_EQ(ini.ReadString("files", "0", "missing"), "");
    // Written as it is, the path would be split and its second half would stand in the file as a
    // line of its own.
    EXPECT_EQ(ReadTextFile(SettingsFile()).find("lines.TMD"), std::string::npos);
}

}  // namespace
