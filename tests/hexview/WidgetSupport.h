#pragma once
// Helpers for the hex view widget tests: a shown, focused editor with data loaded from
// memory, pixel probes, and a watcher that answers the next message box.
#include "Designed.h"
#include "OrnBinEditor.h"
#include "Streams.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

inline std::vector<std::uint8_t> PatternBytes(std::size_t n, std::uint32_t seed = 7)
{
    std::vector<std::uint8_t> bytes(n);
    std::uint32_t x = seed;
    for (auto& b : bytes) {
        x = x * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(x >> 16);
    }
    return bytes;
}

// Processes events until done() holds or timeoutMs pass; returns done().
template <class F> bool WaitUntil(F done, int timeoutMs = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QTest::qSleep(2);
    }
    return done();
}

inline void LoadBytes(TOrnBinEditor& editor, const std::vector<std::uint8_t>& bytes)
{
    TMemoryStream stream;
    stream.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    stream.SetPosition(0);
    editor.LoadFromStream(stream, static_cast<std::int64_t>(bytes.size()));
}

inline std::vector<std::uint8_t> DataOf(TOrnBinEditor& editor)
{
    const std::string s = editor.ReadBytes(0, editor.FileSize());
    return {s.begin(), s.end()};
}

// Every setting the design gives the hex view but its font's size: colours, modes, the
// FixedSys font and the geometry it gives.
inline void ExpectDesignedSettings(const TOrnBinEditor& hex)
{
    const std::pair<const char*, std::pair<TColor, TColor>> colours[] = {
        {"CaretColor", {hex.CaretColor(), clWhite}},
        {"AddressColor", {hex.AddressColor(), 9981440}},
        {"AddressBGColor", {hex.AddressBGColor(), clWhite}},
        {"CurrentLineColor", {hex.CurrentLineColor(), clMaroon}},
        {"CurrentLineBGColor", {hex.CurrentLineBGColor(), clWhite}},
        {"SelectColor", {hex.SelectColor(), clBlack}},
        {"SelectBGColor", {hex.SelectBGColor(), 16772812}},
        {"UnderLineColor", {hex.UnderLineColor(), clBlue}},
        {"Color", {hex.Color(), clWhite}},
        {"FontColor", {hex.FontColor(), clBlack}},
    };
    for (const auto& [name, values] : colours)
        EXPECT_EQ(values.first, values.second) << name;
    EXPECT_FALSE(hex.ViewUnderLine());
    EXPECT_EQ(hex.ColumnBytes(), cb1byte);
    EXPECT_EQ(hex.CharCode(), ccASCII);
    EXPECT_FALSE(hex.HideByteView());
    EXPECT_FALSE(hex.HideOffsetHeader());
    EXPECT_FALSE(hex.InsertMode());
    EXPECT_FALSE(hex.ReadOnlyMode());
    EXPECT_FALSE(hex.SaveBackup());
    EXPECT_EQ(hex.SaveBackupCount(), 10);
    EXPECT_EQ(hex.font().family(), QStringLiteral("FixedSys"));

    // The FixedSys stand-in has an 8-pixel "W": the designed widths follow.
    EXPECT_EQ(hex.CharWidth(), 8);
    ASSERT_EQ(hex.ColCount(), 20);
    for (std::int32_t c = 0; c < 20; ++c)
        EXPECT_EQ(hex.ColWidths(c), DesignedColWidths[c]) << "column " << c;
    // And the designed 18-pixel rows, whatever height the stand-in has.
    EXPECT_EQ(hex.DefaultRowHeight(), DesignedRowHeight);
    EXPECT_EQ(hex.RowHeights(0), DesignedRowHeight);
    EXPECT_EQ(hex.RowHeights(1), DesignedRowHeight);
}

// Shows a top-level widget at a size and waits until it is on screen.
inline bool ShowAt(QWidget& widget, int width, int height)
{
    widget.resize(width, height);
    widget.show();
    return QTest::qWaitForWindowExposed(&widget);
}

// A journal record as the fields of a table row.
struct TRecordFields {
    TOrnUndoKind Kind;
    std::int32_t StartIndex, EndIndex;
    std::uint8_t OldByte = 0;
    std::vector<std::uint8_t> SavedBytes = {};
    std::int32_t SavedCount = 0;
};

inline void ExpectRecord(const TOrnUndoJournal& journal, std::int32_t index,
                         const TRecordFields& want)
{
    ASSERT_LT(index, journal.UndoCount());
    const TOrnUndoRecord& r = journal.Items(index);
    EXPECT_EQ(r.Kind, want.Kind) << "record " << index;
    EXPECT_EQ(r.StartIndex, want.StartIndex) << "record " << index;
    EXPECT_EQ(r.EndIndex, want.EndIndex) << "record " << index;
    EXPECT_EQ(r.OldByte, want.OldByte) << "record " << index;
    EXPECT_EQ(r.SavedBytes, want.SavedBytes) << "record " << index;
    EXPECT_EQ(r.SavedCount, want.SavedCount) << "record " << index;
}

// Answers the next modal message box with OK and keeps its text.
class TMessageBoxWatcher {
public:
    TMessageBoxWatcher()
    {
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                FTexts.push_back(box->text().toStdString());
                box->accept();
            }
        });
        FTimer.start(5);
    }
    const std::vector<std::string>& Texts() const { return FTexts; }

private:
    QTimer FTimer;
    std::vector<std::string> FTexts;
};

// Points TMPDIR elsewhere for the life of the object (a missing folder makes every new
// temporary file fail).
class TTmpDirScope {
public:
    explicit TTmpDirScope(const std::string& folder)
    {
        if (const char* old = std::getenv("TMPDIR")) {
            FHadOld = true;
            FOld = old;
        }
        ::setenv("TMPDIR", folder.c_str(), 1);
    }
    ~TTmpDirScope()
    {
        if (FHadOld)
            ::setenv("TMPDIR", FOld.c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }

private:
    bool FHadOld = false;
    std::string FOld;
};

// A shown, active, focused editor.
class EditorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Ed = std::make_unique<TOrnBinEditor>();
        Ed->resize(700, 300);
        Ed->show();
        QApplication::setActiveWindow(Ed.get());
        Ed->setFocus();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Ed.get()));
        QApplication::processEvents();
    }
    // The destructor raises OnChangeUndo; the handlers of a test point at its locals.
    void TearDown() override
    {
        if (!Ed)
            return;
        Ed->OnChangeUndo = nullptr;
        Ed->OnChangeFileSize = nullptr;
        Ed->OnMoveCell = nullptr;
        Ed.reset();
    }

    void Load(const std::vector<std::uint8_t>& bytes) { LoadBytes(*Ed, bytes); }
    std::vector<std::uint8_t> Data() { return DataOf(*Ed); }
    // The caret's byte index.
    std::int32_t CaretIndex() const { return CellToIndex(Ed->Col(), Ed->Row()); }
    void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(Ed.get(), static_cast<Qt::Key>(key), modifiers);
        ReleaseModifiers();
    }
    // QTest's release of a modifier key still carries the modifier, so the application
    // would go on seeing it down; a real keyboard reports the key up.
    static void ReleaseModifiers()
    {
        static QWidget* sink = new QWidget;  // receives the corrected state, lives to the end
        QTest::keyRelease(sink, Qt::Key_Shift, Qt::NoModifier);
    }
    void Type(const char* text) { QTest::keyClicks(Ed.get(), QString::fromLatin1(text)); }
    void MoveTo(std::int32_t index)
    {
        const TOrnCell cell = IndexToCell(index);
        Ed->MoveCaret(cell.Col, cell.Row);
    }
    QImage Shot()
    {
        QApplication::processEvents();
        return Ed->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    std::unique_ptr<TOrnBinEditor> Ed;
};

inline QColor Pixel(const QImage& image, int x, int y)
{
    return QColor(image.pixel(x, y));
}

// True when some pixel of rect has exactly the colour.
inline bool AnyPixelIs(const QImage& image, const QRect& rect, const QColor& color)
{
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            if (QColor(image.pixel(x, y)) == color)
                return true;
    return false;
}

inline bool AllPixelsAre(const QImage& image, const QRect& rect, const QColor& color)
{
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            if (QColor(image.pixel(x, y)) != color)
                return false;
    return true;
}
