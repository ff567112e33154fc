#include "TreeViews.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QScrollBar>
#include <QTimer>
#include <QTreeView>

#include <algorithm>

void SetupTree(QTreeView* tree)
{
    tree->setHeaderHidden(true);
    tree->setIndentation(19);
    tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    tree->setUniformRowHeights(true);
    // Deep nodes show their whole text; a tree too narrow for them scrolls sideways.
    tree->setTextElideMode(Qt::ElideNone);
    tree->header()->setStretchLastSection(false);
    tree->header()->setResizeContentsPrecision(0);  // measure the rows in view: big trees stay fast
    // The selection keeps its highlight when the tree loses focus.
    QPalette palette = tree->palette();
    for (const QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText})
        palette.setColor(QPalette::Inactive, role, palette.color(QPalette::Active, role));
    tree->setPalette(palette);
}

void FitTreeColumn(QTreeView* tree)
{
    const int before = tree->columnWidth(0);
    tree->resizeColumnToContents(0);
    const int want = std::max({before, tree->columnWidth(0), tree->viewport()->width()});
    if (tree->columnWidth(0) != want)
        tree->setColumnWidth(0, want);
}

void FollowTreeContents(QTreeView* tree)
{
    QObject::connect(tree->model(), &QAbstractItemModel::modelReset, tree, [tree] {
        tree->setColumnWidth(0, 0);
        FitTreeColumn(tree);
    });
    // Expanding a branch reports each node it opens: the column is fitted once, after them all.
    auto* fit = new QTimer(tree);
    fit->setSingleShot(true);
    fit->setInterval(0);
    QObject::connect(fit, &QTimer::timeout, tree, [tree] { FitTreeColumn(tree); });
    QObject::connect(tree, &QTreeView::expanded, fit, qOverload<>(&QTimer::start));
    QObject::connect(tree->verticalScrollBar(), &QScrollBar::valueChanged, tree,
                     [tree] { FitTreeColumn(tree); });
}

void SelectCurrent(QTreeView* tree, const QModelIndex& current)
{
    if (current.isValid() && !tree->selectionModel()->isSelected(current))
        tree->selectionModel()->select(current, QItemSelectionModel::ClearAndSelect);
}

void KeepANodeSelected(QTreeView* tree, QObject* context)
{
    QObject::connect(tree->selectionModel(), &QItemSelectionModel::selectionChanged, context,
                     [tree] { SelectCurrent(tree, tree->currentIndex()); });
    QObject::connect(tree, &QTreeView::collapsed, context, [tree](const QModelIndex& node) {
        for (QModelIndex i = tree->currentIndex().parent(); i.isValid(); i = i.parent())
            if (i == node) {
                tree->setCurrentIndex(node);
                return;
            }
    });
}
