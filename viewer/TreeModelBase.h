#pragma once
// What the window's two tree models share: one column of nodes that can be selected.
#include <QAbstractItemModel>

class TTreeModelBase : public QAbstractItemModel {
public:
    using QAbstractItemModel::QAbstractItemModel;

    int columnCount(const QModelIndex& = {}) const override { return 1; }
    bool hasChildren(const QModelIndex& parent = {}) const override { return rowCount(parent) > 0; }
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
    }
};
