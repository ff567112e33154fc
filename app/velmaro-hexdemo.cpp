// A small program to try the hex view by hand: shows count bytes of a file from an offset
// in the widget, with the settings the main window gives it, and a status line that
// follows the caret, the selection, the mode and the undo journal.
//
//   velmaro-hexdemo FILE [OFFSET [COUNT]]
#include "OrnBinEditor.h"
#include "OrnMessageBox.h"
#include "ProgramInfo.h"
#include "QuitOnSignals.h"
#include "Streams.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QStatusBar>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view Usage =
    "usage: velmaro-hexdemo FILE [OFFSET [COUNT]]\n"
    "       velmaro-hexdemo --help | --version\n"
    "Shows COUNT bytes of FILE from OFFSET (decimal, or hexadecimal after 0x) in the hex view.\n";

// Needs no loaded file; main calls it once, before the window is shown and the bytes are read.
void ApplyWindowSettings(TOrnBinEditor& ed)
{
    ed.SetHideByteView(false);
    ed.SetHideOffsetHeader(false);
    ed.SetCaretColor(clWhite);
    ed.SetCharCode(ccASCII);
    ed.SetAddressColor(9981440);
    ed.SetAddressBGColor(clWhite);
    ed.SetCurrentLineColor(clMaroon);
    ed.SetCurrentLineBGColor(clWhite);
    ed.SetSelectColor(clBlack);
    ed.SetSelectBGColor(16772812);
    ed.SetColumnBytes(cb1byte);
    ed.SetSaveBackup(false);
    ed.SetSaveBackupCount(10);
    ed.SetReadOnlyMode(false);
    ed.SetInsertMode(false);
    ed.SetViewUnderLine(false);
    ed.SetUnderLineColor(clBlue);
    ed.SetColor(clWhite);
    QFont font(QStringLiteral("FixedSys"));
    font.setPixelSize(19);
    ed.setFont(font);
    ed.SetFontColor(clBlack);
    // One width for each of the columns 0 to 19, so the array size and the loop bound must change
    // together. They add up to 612, which is less than the 680 main gives the window.
    const int widths[20] = {74, 10, 24, 24, 24, 24, 24, 24, 24, 24,
                            24, 24, 24, 24, 24, 24, 24, 24, 16, 128};
    for (int c = 0; c < 20; ++c)
        ed.SetColWidths(c, widths[c]);
    ed.SetRowHeights(0, 18);
    ed.SetRowHeights(1, 18);
}

// The undo count is passed in because main learns it only from the OnChangeUndo callback;
// everything else is asked of the editor on each call.
QString StatusOf(TOrnBinEditor& ed, std::int32_t undoCount)
{
    const std::int32_t caret = CellToIndex(ed.Col(), ed.Row());
    QString text = QStringLiteral("Byte %1 of %2").arg(caret).arg(ed.FileSize());
    if (ed.SelLength() > 0)
        text += QStringLiteral("  Selected %1-%2 (%3)")
                    .arg(std::min(ed.SelStart(), ed.SelEnd()))
                    .arg(std::max(ed.SelStart(), ed.SelEnd()))
                    .arg(ed.SelLength());
    text += ed.InsertMode() ? QStringLiteral("  INS") : QStringLiteral("  OVR");
    text += QStringLiteral("  Undo %1").arg(undoCount);
    return text;
}

}  // namespace

int main(int argc, char** argv)
{
    if (const auto status = AnswerHelpOrVersion(argc, argv, "velmaro-hexdemo", Usage))
        return *status;
    QApplication app(argc, argv);
    // Must follow the application object, which also owns the notifier made here.
    QuitOnSignals(&app);
    QApplication::setApplicationDisplayName(QStringLiteral("velmaro-hexdemo"));
    // Checked after QApplication has removed the toolkit's own options from argc and argv, so
    // those are not refused as unknown.
    if (const auto status = RefuseOptions(argc, argv, "velmaro-hexdemo", Usage))
        return *status;
    if (argc < 2) {
        std::fputs(Usage.data(), stderr);
        return 2;
    }
    const std::string path = argv[1];
    // Base 0 lets the prefix choose: "0x20" gives 32, and so does "32". Text without a number
    // gives 0.
    const long long offset = argc > 2 ? std::strtoll(argv[2], nullptr, 0) : 0;

    QMainWindow window;
    window.setWindowTitle(QString::fromLocal8Bit(argv[1]));
    std::int32_t undoCount = 0;
    TOrnBinEditor* ed = nullptr;
    try {
        // The window owns the editor and deletes it, so there is no delete here.
        ed = new TOrnBinEditor(&window);
    } catch (const std::exception& e) {
        ShowErrorBox(nullptr, QString::fromUtf8(e.what()));
        return 1;
    }
    window.setCentralWidget(ed);
    auto* status = new QLabel(&window);
    window.statusBar()->addWidget(status);
    // Captures by reference, so the label, the editor and undoCount must all exist before the
    // first call. The callbacks are set before the settings are applied, so any that fire then
    // already find a working status line.
    const auto refresh = [&] { status->setText(StatusOf(*ed, undoCount)); };
    ed->OnMoveCell = [&](TOrnBinEditor*) { refresh(); };
    ed->OnChangeFileSize = [&](TOrnBinEditor*) { refresh(); };
    ed->OnChangeEditMode = [&](TOrnBinEditor*) { refresh(); };
    ed->OnChangeUndo = [&](TOrnBinEditor*, std::int32_t n) {
        undoCount = n;
        refresh();
    };
    ApplyWindowSettings(*ed);

    // Kept optional so that a COUNT of 0 stays different from none given, which means the rest of
    // the file.
    const std::optional<long long> givenCount =
        argc > 3 ? std::optional(std::strtoll(argv[3], nullptr, 0)) : std::nullopt;
    refresh();
    window.resize(680, 360);
    window.show();
    ed->setFocus();
    // Loaded once the loop runs, so that an error box does not keep a signal from ending it.
    QTimer::singleShot(0, &window, [&] {
        try {
            TFileStream stream(path);
            // Without COUNT, a file of 100 bytes opened at 0x20 shows 100 - 32 = 68 bytes.
            const long long count = givenCount ? *givenCount : stream.Size() - offset;
            stream.SetPosition(offset);
            ed->LoadFromStream(stream, count);
        } catch (const std::exception& e) {
            ShowErrorBox(&window, QString::fromUtf8(e.what()));
        }
        refresh();
    });
    const int result = app.exec();
    // The journal is emptied as the editor goes; the status line goes first.
    ed->OnChangeUndo = nullptr;
    return result;
}
