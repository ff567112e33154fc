#include "DataInspectorView.h"

#include "ChunkIndex.h"
#include "DataInspector.h"
#include "OpenModel.h"
#include "OrnBinEditor.h"
#include "ShownBytes.h"
#include "ToolSettings.h"

#include <QAction>
#include <QDockWidget>
#include <QHeaderView>
#include <QMainWindow>
#include <QMenu>
#include <QTableWidget>
#include <QTimer>

TDataInspectorView::TDataInspectorView(const TToolTarget& target, QMenu* viewMenu)
    : QObject(&target.Window), FTarget(target)
{
    miData = viewMenu->addAction(QString::fromUtf8("データ(&D)"));
    miData->setCheckable(true);

    QMainWindow& window = target.Window;
    dkData = new QDockWidget(QString::fromUtf8("データ"), &window);
    dkData->setObjectName(QStringLiteral("dkData"));
    tbData = new QTableWidget(0, 3, dkData);
    tbData->setHorizontalHeaderLabels({QString::fromUtf8("型"),
                                       QString::fromUtf8("リトルエンディアン"),
                                       QString::fromUtf8("ビッグエンディアン")});
    tbData->verticalHeader()->setVisible(false);
    tbData->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    tbData->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tbData->setWordWrap(false);
    // Whole numbers, never cut short: the columns follow their texts and the dock follows them.
    tbData->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    tbData->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    dkData->setWidget(tbData);
    window.addDockWidget(Qt::RightDockWidgetArea, dkData);
    dkData->hide();

    connect(miData, &QAction::toggled, this, [this](bool on) {
        dkData->setVisible(on);
        RefreshLater();
    });
    // The dock's own close button unchecks the item.
    connect(dkData->toggleViewAction(), &QAction::toggled, miData, &QAction::setChecked);
}

void TDataInspectorView::LoadSettings(const TIniFile& ini)
{
    miData->setChecked(ReadFlag(ini, SectionView, "data", false));
}

void TDataInspectorView::SaveSettings(TIniFile& ini) const
{
    WriteSetting(ini, SectionView, "data", Flag(miData->isChecked()), "0");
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
    tbData->setRowCount(int(rows.size()));
    for (int r = 0; r < int(rows.size()); ++r) {
        const TInspectorRow& row = rows[std::size_t(r)];
        const std::string texts[] = {row.Name, row.Little, row.Big};
        for (int c = 0; c < 3; ++c) {
            QTableWidgetItem* item = tbData->item(r, c);
            if (!item) {
                item = new QTableWidgetItem;
                tbData->setItem(r, c, item);
            }
            item->setText(QString::fromStdString(texts[c]));
        }
    }
}
