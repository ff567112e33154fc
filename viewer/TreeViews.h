#pragma once
// The window's tree views: their designed look, a column as wide as the rows in view, and
// a selection that is always the current node.
class QModelIndex;
class QObject;
class QTreeView;

void SetupTree(QTreeView* tree);
// Widens the column to the rows in view, never narrower than the tree; it narrows again
// only when the tree is rebuilt.
void FitTreeColumn(QTreeView* tree);
// Fits the column when the model is rebuilt, a branch opens or the rows in view change.
void FollowTreeContents(QTreeView* tree);
// A tree entered with the keyboard makes its first node current; it is then selected too,
// so that the highlighted node is always the one the inspector shows.
void SelectCurrent(QTreeView* tree, const QModelIndex& current);
// Nor does a click below the nodes, or a Ctrl+click, leave the tree without a selection;
// collapsing a node that holds the selected node selects the collapsed node. The
// connections live as long as context.
void KeepANodeSelected(QTreeView* tree, QObject* context);
