#pragma once
// The bone tree over the presenters' node table, its levels capped as TShownTree says. A new
// table is built before the model resets, so a failed build leaves the model as it was.
#include "ShownTree.h"
#include "TreeModelBase.h"

class TTmdXFormObject;

class TBoneTreeModel : public TTreeModelBase {
public:
    using TTreeModelBase::TTreeModelBase;

    void SetTree(TBoneTree tree);
    void Clear() { SetTree({}); }

    // The node's bone, or nullptr for none and for a "…" node.
    const TBoneNode* NodeAt(const QModelIndex& index) const;
    // The node of a transform object, or none.
    QModelIndex IndexOfObject(const TTmdXFormObject* object) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    static TShownTree::TId IdOf(const QModelIndex& index)
    {
        return index.isValid() ? TShownTree::TId(index.internalId()) : TShownTree::None;
    }

    TShownTree FShown;
};
