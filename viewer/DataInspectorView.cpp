/*
 * Shows the bytes at the hex view's caret as typed values, little-endian in column 1 and
 * big-endian in column 2, and writes typed numbers back. Reading goes from RefreshLater through a
 * zero timer to Refresh, which fills the cells from DataInspectorRows. Writing goes from the
 * delegate to WriteValue, which changes the bytes and queues a refresh. The rows and their widths
 * are set up once by FillRows and SizeColumns, in that order, because the widths are measured from
 * the names in the table.
 */
#include "DataInspectorView.h"

#include "ChunkIndex.h"
#include "DataInspector.h"
#include "Errors.h"
#include "OpenModel.h"
#include "OrnBinEditor.h"
#include "ShownBytes.h"
#include "ToolDock.h"
#include "ToolSettings.h"

#include <QAction>
#include <QDockWidget>
#include <QEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTimer>

#include <algorithm>

namespace {

// A value typed into a cell goes to the bytes when Enter confirms it; leaving the cell
// drops it. The cell itself keeps showing the bytes.
class TValueDelegate : public QStyledItemDelegate {
public:
    TValueDelegate(QObject* parent, std::function<void(const QModelIndex&, const QString&)> write)
        : QStyledItemDelegate(parent), FWrite(std::move(write))
    {}

    void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override
    {
        // Qt commits an editor's text on Tab and on loss of focus as well as on Enter, so the flag
        // decides which commits reach the bytes.
        if (FConfirmed)
            FWrite(index, editor->property("text").toString());
    }

protected:
    bool eventFilter(QObject* editor, QEvent* event) override
    {
        // The flag must be settled before the base class sees the event, since that is what starts
        // the commit. Any key other than the two Enter keys clears it, so Tab drops the text.
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            FConfirmed = key == Qt::Key_Return || key == Qt::Key_Enter;
        } else if (event->type() == QEvent::FocusOut) {
            FConfirmed = false;
        }
        return QStyledItemDelegate::eventFilter(editor, event);
    }

private:
    std::function<void(const QModelIndex&, const QString&)> FWrite;
    bool FConfirmed = false;
};

// The widest of chars in the font, as a text of one.
QString WidestOf(const QFontMetrics& metrics, const char* chars)
{
    // Needs at least one character in chars. On equal widths the earlier one stays.
    QChar widest = QLatin1Char(chars[0]);
    for (const char* c = chars; *c; ++c)
        if (metrics.horizontalAdvance(QLatin1Char(*c)) > metrics.horizontalAdvance(widest))
            widest = QLatin1Char(*c);
    return QString(widest);
}

// How wide a cell must be for the widest of texts, '0' and 'F' taken as the widest digits.
int CellWidthFor(const QTableWidget& table, const std::vector<std::string>& texts)
{
    const QFontMetrics metrics(table.font());
    const QString digit = WidestOf(metrics, "0123456789");
    const QString hex = WidestOf(metrics, "0123456789ABCDEF");
    int widest = 0;
    for (const std::string& text : texts) {
        QString shown = QString::fromStdString(text);
        // The digit is replaced first and is never 'F', so the second replacement cannot touch it.
        // With '8' the widest digit and 'D' the widest hex digit, "0F" is measured as "8D".
        shown.replace(QLatin1Char('0'), digit).replace(QLatin1Char('F'), hex);
        widest = std::max(widest, metrics.horizontalAdvance(shown));
    }
    // The item's text margins, as Qt's own sizing of a column adds them, and the grid line.
    const int margin =
        table.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &table) + 1;
    // With a focus margin of 2 the margin is 3 on each side, so a text 100 wide with the grid
    // shown needs 100 + 6 + 1 = 107.
    return widest + 2 * margin + (table.showGrid() ? 1 : 0);
}

}  // namespace

TDataInspectorView::TDataInspectorView(const TToolTarget& target, QMenu* viewMenu)
    : QObject(&target.Window), FTarget(target)
{
    miData = viewMenu->addAction(QString::fromUtf8("データ(&D)"));

    QMainWindow& window = target.Window;
    dkData = new QDockWidget(QString::fromUtf8("データ"), &window);
    dkData->setObjectName(QStringLiteral("dkData"));
    // Floating, it keeps the window's font and with it the width it takes docked.
    dkData->setAttribute(Qt::WA_WindowPropagation);
    tbData = new QTableWidget(0, 3, dkData);
    tbData->setHorizontalHeaderLabels({QString::fromUtf8("型"),
                                       QString::fromUtf8("リトルエンディアン"),
                                       QString::fromUtf8("ビッグエンディアン")});
    tbData->verticalHeader()->setVisible(false);
    tbData->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    tbData->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                            QAbstractItemView::AnyKeyPressed);
    tbData->setItemDelegate(
        new TValueDelegate(tbData, [this](const QModelIndex& index, const QString& text) {
            // WriteValue reports bad input by throwing, so it runs inside Guarded instead of
            // throwing into Qt's event handling.
            FTarget.Guarded([&] { WriteValue(index.row(), index.column(), text.toStdString()); });
        }));
    tbData->setWordWrap(false);
    // Always shown, so that the fixed width computed in SizeColumns can count on its space.
    tbData->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    tbData->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tbData->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    dkData->setWidget(tbData);
    FillRows();
    SizeColumns();
    tbData->installEventFilter(this);

    FDock = new TToolDock(window, miData, Qt::RightDockWidgetArea, {SectionView, "data"},
                          FTarget.Guarded);
    FDock->SetDock(dkData);
    // RefreshLater does nothing while the dock is hidden, so the values are brought up to date
    // when it is shown.
    FDock->OnToggled = [this](bool) { RefreshLater(); };
}

void TDataInspectorView::FillRows()
{
    // The rows never change. The CP932 text spans both value columns and is cut.
    const std::vector<TInspectorRow> rows = DataInspectorRows({});
    tbData->setRowCount(int(rows.size()));
    for (int r = 0; r < int(rows.size()); ++r) {
        // Values are typed into the number rows' value cells only.
        const bool number = IsNumberRow(rows[std::size_t(r)].Name);
        for (int c = 0; c < 3; ++c) {
            auto* item = new QTableWidgetItem;
            // Items are editable by default; the name column and the rows that hold no number lose
            // that flag.
            if (c == 0 || !number)
                item->setFlags(item->flags() & ~Qt::ItemIsEditable);
            // The table owns the item from here on.
            tbData->setItem(r, c, item);
        }
        tbData->item(r, 0)->setText(QString::fromStdString(rows[std::size_t(r)].Name));
        if (rows[std::size_t(r)].Name == "CP932")
            tbData->setSpan(r, 1, 1, 2);
    }
}

void TDataInspectorView::SizeColumns()
{
    // Names and whole numbers are never cut short: the value columns are sized for the widest
    // value of each row, so that neither they nor the dock follow the caret. Sized again in
    // whatever font the table is given later, since that is the font its cells draw with.
    std::vector<std::string> names;
    for (int r = 0; r < tbData->rowCount(); ++r)
        names.push_back(tbData->item(r, 0)->text().toStdString());
    QHeaderView* header = tbData->horizontalHeader();
    const TInspectorWidest widest = DataInspectorWidest();
    tbData->resizeColumnToContents(0);
    // The name column takes the larger of Qt's own fit and the measured width; the value columns
    // do not depend on the values shown at the moment.
    const int widths[] = {std::max(header->sectionSize(0), CellWidthFor(*tbData, names)),
                          CellWidthFor(*tbData, widest.Little), CellWidthFor(*tbData, widest.Big)};
    int columns = 0;
    for (int c = 0; c < 3; ++c) {
        // The size hint keeps a column from getting narrower than its header label.
        header->resizeSection(c, std::max(header->sectionSizeHint(c), widths[c]));
        columns += header->sectionSize(c);
    }
    header->setSectionResizeMode(QHeaderView::Fixed);
    // Columns of 300 in all, a frame of 1 and a scroll bar of 15 give 300 + 2 + 15 = 317.
    tbData->setFixedWidth(columns + 2 * tbData->frameWidth() +
                          tbData->verticalScrollBar()->sizeHint().width());
}

bool TDataInspectorView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == tbData && event->type() == QEvent::FontChange)
        SizeColumns();
    // The event is only observed: the base returns false, so the table still handles it.
    return QObject::eventFilter(watched, event);
}

void TDataInspectorView::LoadSettings(const TIniFile& ini)
{
    FDock->LoadSettings(ini);
}

void TDataInspectorView::SaveSettings(TIniFile& ini) const
{
    FDock->SaveSettings(ini);
}

void TDataInspectorView::RefreshLater()
{
    // One pending refresh serves all requests made before it runs, and a hidden dock costs
    // nothing.
    if (FRefreshPending || dkData->isHidden())
        return;
    FRefreshPending = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before Refresh, so that a refresh that fails does not block later ones.
        FRefreshPending = false;
        FTarget.Guarded([this] { Refresh(); });
    });
}

void TDataInspectorView::WriteValue(int row, int column, const std::string& text)
{
    const QTableWidgetItem* name = tbData->item(row, 0);
    if (!name || column < 1 || column > 2)
        return;
    std::string error;
    // Column 2 asks for big-endian bytes. No result with an empty error means there is nothing to
    // write and nothing to report.
    const std::optional<std::string> bytes =
        InspectorValueBytes(name->text().toStdString(), text, column == 2, error);
    if (!bytes) {
        if (error.empty())
            return;
        throw Exception(error);
    }
    TOrnBinEditor& hex = FTarget.Shown.Hex();
    const std::int32_t caret = hex.CaretIndex();
    // Added in 64 bits so the sum cannot overflow. In 10 bytes with the caret at 8, a 2-byte value
    // just fits (10), while a 4-byte one (12) is refused before anything is written.
    if (std::int64_t(caret) + std::int64_t(bytes->size()) > hex.FileSize())
        throw Exception(name->text().toStdString() + " の " + std::to_string(bytes->size()) +
                        " バイトがデータの終わりを越えます");
    hex.WriteBytes(caret, *bytes);
    // The cell gets its text from the bytes, so it shows the new value only after this refresh.
    RefreshLater();
}

void TDataInspectorView::Refresh()
{
    TOrnBinEditor& hex = FTarget.Shown.Hex();
    const std::int32_t caret = hex.CaretIndex();
    TInspectorInput in;
    in.Bytes = hex.ReadBytes(caret, InspectorTextBytes);
    in.SelLength = hex.SelLength();
    // In the whole file the caret is itself the file offset, and the payload offset has to be
    // looked up; in a chunk's payload it is the other way round. With neither shown, both offsets
    // stay unset.
    if (FTarget.Shown.WholeFile()) {
        in.FileOffset = caret;
        if (!FTarget.Model.FileName().empty()) {
            const TChunkIndex& index = FTarget.Model.Index();
            const std::int32_t span = index.Find(caret);
            // A caret outside every span, or in a chunk's header, gets no payload offset. With
            // PayloadStart at 20, caret 26 gives 6 and caret 18 gives none.
            if (span >= 0 && caret >= index.Spans()[std::size_t(span)].PayloadStart)
                in.PayloadOffset = caret - index.Spans()[std::size_t(span)].PayloadStart;
        }
    } else if (FTarget.Shown.Current()) {
        in.FileOffset = FTarget.Shown.FileOffsetOf(caret);
        in.PayloadOffset = caret;
    }
    const std::vector<TInspectorRow> rows = DataInspectorRows(in);
    // Bounded by the table as well, since item returns null for a row it does not have.
    for (int r = 0; r < int(rows.size()) && r < tbData->rowCount(); ++r) {
        const TInspectorRow& row = rows[std::size_t(r)];
        tbData->item(r, 1)->setText(QString::fromStdString(row.Little));
        tbData->item(r, 2)->setText(QString::fromStdString(row.Big));
    }
}
