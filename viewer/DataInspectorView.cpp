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
        if (FConfirmed)
            FWrite(index, editor->property("text").toString());
    }

protected:
    bool eventFilter(QObject* editor, QEvent* event) override
    {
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
        shown.replace(QLatin1Char('0'), digit).replace(QLatin1Char('F'), hex);
        widest = std::max(widest, metrics.horizontalAdvance(shown));
    }
    // The item's text margins, as Qt's own sizing of a column adds them, and the grid line.
    const int margin =
        table.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &table) + 1;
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
            FTarget.Guarded([&] { WriteValue(index.row(), index.column(), text.toStdString()); });
        }));
    tbData->setWordWrap(false);
    tbData->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    tbData->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tbData->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    dkData->setWidget(tbData);
    SizeColumns();

    FDock = new TToolDock(window, miData, Qt::RightDockWidgetArea, {SectionView, "data"},
                          FTarget.Guarded);
    FDock->SetDock(dkData);
    FDock->OnToggled = [this](bool) { RefreshLater(); };
}

void TDataInspectorView::SizeColumns()
{
    // The rows never change; the names size the first column. Whole numbers are never cut
    // short: the value columns are sized once for the widest value of each row, so that
    // neither they nor the dock follow the caret. The CP932 text spans both and is cut.
    const std::vector<TInspectorRow> rows = DataInspectorRows({});
    tbData->setRowCount(int(rows.size()));
    for (int r = 0; r < int(rows.size()); ++r) {
        // Values are typed into the number rows' value cells only.
        const bool number = IsNumberRow(rows[std::size_t(r)].Name);
        for (int c = 0; c < 3; ++c) {
            auto* item = new QTableWidgetItem;
            if (c == 0 || !number)
                item->setFlags(item->flags() & ~Qt::ItemIsEditable);
            tbData->setItem(r, c, item);
        }
        tbData->item(r, 0)->setText(QString::fromStdString(rows[std::size_t(r)].Name));
        if (rows[std::size_t(r)].Name == "CP932")
            tbData->setSpan(r, 1, 1, 2);
    }
    QHeaderView* header = tbData->horizontalHeader();
    tbData->resizeColumnToContents(0);
    const TInspectorWidest widest = DataInspectorWidest();
    header->resizeSection(
        1, std::max(header->sectionSizeHint(1), CellWidthFor(*tbData, widest.Little)));
    header->resizeSection(2,
                          std::max(header->sectionSizeHint(2), CellWidthFor(*tbData, widest.Big)));
    header->setSectionResizeMode(QHeaderView::Fixed);
    const int columns = header->sectionSize(0) + header->sectionSize(1) + header->sectionSize(2);
    tbData->setFixedWidth(columns + 2 * tbData->frameWidth() +
                          tbData->verticalScrollBar()->sizeHint().width());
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
    if (FRefreshPending || dkData->isHidden())
        return;
    FRefreshPending = true;
    QTimer::singleShot(0, this, [this] {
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
    const std::optional<std::string> bytes =
        InspectorValueBytes(name->text().toStdString(), text, column == 2, error);
    if (!bytes) {
        if (error.empty())
            return;
        throw Exception(error);
    }
    TOrnBinEditor& hex = FTarget.Shown.Hex();
    const std::int32_t caret = hex.CaretIndex();
    if (std::int64_t(caret) + std::int64_t(bytes->size()) > hex.FileSize())
        throw Exception(name->text().toStdString() + " の " + std::to_string(bytes->size()) +
                        " バイトがデータの終わりを越えます");
    hex.WriteBytes(caret, *bytes);
    RefreshLater();
}

void TDataInspectorView::Refresh()
{
    TOrnBinEditor& hex = FTarget.Shown.Hex();
    const std::int32_t caret = hex.CaretIndex();
    TInspectorInput in;
    in.Bytes = hex.ReadBytes(caret, InspectorTextBytes);
    in.SelLength = hex.SelLength();
    if (FTarget.Shown.WholeFile()) {
        in.FileOffset = caret;
        if (!FTarget.Model.FileName().empty()) {
            const TChunkIndex& index = FTarget.Model.Index();
            const std::int32_t span = index.Find(caret);
            if (span >= 0 && caret >= index.Spans()[std::size_t(span)].PayloadStart)
                in.PayloadOffset = caret - index.Spans()[std::size_t(span)].PayloadStart;
        }
    } else if (FTarget.Shown.Current()) {
        in.FileOffset = FTarget.Shown.FileOffsetOf(caret);
        in.PayloadOffset = caret;
    }
    const std::vector<TInspectorRow> rows = DataInspectorRows(in);
    for (int r = 0; r < int(rows.size()) && r < tbData->rowCount(); ++r) {
        const TInspectorRow& row = rows[std::size_t(r)];
        tbData->item(r, 1)->setText(QString::fromStdString(row.Little));
        tbData->item(r, 2)->setText(QString::fromStdString(row.Big));
    }
}
