// Trees as deep as a file can make them, through the real tree views; and opening when
// memory runs out.
#include "ChunkInspector.h"
#include "ChunkTreeModel.h"
#include "FailingAllocation.h"
#include "OrnBinEditor.h"
#include "RecentMenu.h"
#include "ShownTree.h"
#include "Streams.h"
#include "UConst.h"
#include "WindowFixture.h"

#include <QApplication>
#include <QTest>

namespace {

// The shown node reached by following the first child depth times from the first top node.
QModelIndex FirstAtDepth(const QAbstractItemModel* model, int depth)
{
    // Each step takes child 0 of the node before, so depth 0 is the first top node itself. The
    // validity test matters because Qt reads an invalid parent as the root: without it, a tree
    // shallower than depth would start again at its first top node and return a node of the wrong
    // depth. As it is, such a tree gives an invalid index.
    QModelIndex index = model->index(0, 0);
    for (int d = 0; d < depth && index.isValid(); ++d)
        index = model->index(0, 0, index);
    return index;
}

// Counts the valid parents above the node, so a top node has depth 0 and FirstAtDepth(model, d)
// has depth d.
int DepthOf(QModelIndex index)
{
    int depth = 0;
    while ((index = index.parent()).isValid())
        ++depth;
    return depth;
}

// Handles the queued events first, so that pending layout and selection work is done, then paints
// at once. The painting code thus runs on the deep tree inside the test.
void Settle(QTreeView* tree)
{
    QApplication::processEvents();
    tree->viewport()->repaint();
}

// Settles after each key, so the next one acts on a tree that is already laid out and painted, as
// it would for a person typing.
void Keys(QTreeView* tree, std::initializer_list<std::pair<Qt::Key, Qt::KeyboardModifiers>> keys)
{
    for (const auto& [key, modifiers] : keys) {
        QTest::keyClick(tree->viewport(), key, modifiers);
        Settle(tree);
    }
}

class WindowDeepTreeTest : public WindowTest {
protected:
    // A shown window with a model of the writer's chunks after the header opened in it.
    TForm1& ShowModel(const std::string& name,
                      const std::function<void(tmdwrite::TTmdWriter&)>& chunks)
    {
        const std::string path = Dir.File(name);
        tmdwrite::WriteFile(path, [&](tmdwrite::TTmdWriter& w) {
            w.Header();
            chunks(w);
        });
        TForm1& form = MakeForm();
        // Shown before the file is opened, because repaint() does nothing on a hidden widget and
        // Settle would then paint no rows.
        form.show();
        form.OpenFile(path);
        return form;
    }
};

TEST_F(WindowDeepTreeTest, ABoneChainOfAHundredThousandOpensExpandsCollapsesAndSelects)
{
    constexpr int Count = 100000;
    constexpr int Nested = TShownTree::MaxDepth;
    TForm1& form =
        ShowModel("chain.TMD", [](tmdwrite::TTmdWriter& w) { tmdwrite::WriteBoneChain(w, Count); });
    // The message after << is evaluated only when the assertion fails, so Errors[0] is never read
    // from an empty list.
    ASSERT_TRUE(Errors.empty()) << Errors[0];
    QTreeView* tree = form.tvBone;
    const QAbstractItemModel* model = tree->model();
    Settle(tree);

    // Nested as designed down to the last nested level, then one "…" node holding the rest
    // in the tree's order.
    const QModelIndex root = model->index(0, 0);
    ASSERT_EQ(root.data().toString(), "Bone0");
    const QModelIndex lastNested = FirstAtDepth(model, Nested - 1);
    EXPECT_EQ(lastNested.data().toString(), QString("Bone%1").arg(Nested - 1));
    EXPECT_EQ(DepthOf(lastNested), Nested - 1);
    ASSERT_EQ(model->rowCount(lastNested), 1);
    const QModelIndex marker = model->index(0, 0, lastNested);
    EXPECT_EQ(marker.data().toString(), QString::fromUtf8("…"));
    // Levels 0 to Nested - 1 hold Bone0 to Bone(Nested - 1), one each, and the marker takes the
    // others as a flat list. With 5 bones and a cap of 2 it would hold 5 - 2 = 3: Bone2, Bone3 and
    // Bone4.
    ASSERT_EQ(model->rowCount(marker), Count - Nested);
    const QModelIndex deepest = model->index(Count - Nested - 1, 0, marker);
    EXPECT_EQ(deepest.data().toString(), QString("Bone%1").arg(Count - 1));
    EXPECT_EQ(deepest.parent(), marker);
    EXPECT_EQ(model->index(0, 0, marker).data().toString(), QString("Bone%1").arg(Nested));
    EXPECT_EQ(model->rowCount(deepest), 0);

    // Select the root, expand everything with the keypad's *, then Left and Right.
    tree->setFocus();
    tree->setCurrentIndex(root);
    // The keypad's * expands the current node and everything below it, so the root has to be
    // current for this to reach the marker.
    Keys(tree, {{Qt::Key_Asterisk, Qt::KeypadModifier}});
    EXPECT_TRUE(tree->isExpanded(lastNested));
    EXPECT_TRUE(tree->isExpanded(marker));
    Keys(tree, {{Qt::Key_Left, Qt::NoModifier}, {Qt::Key_Right, Qt::NoModifier}});
    EXPECT_TRUE(tree->isExpanded(root));
    tree->expandAll();
    Settle(tree);

    // Select at every kind of depth; the inspector shows each bone.
    const std::pair<QModelIndex, int> picks[] = {{deepest, Count - 1},
                                                 {lastNested, Nested - 1},
                                                 {model->index(0, 0, marker), Nested},
                                                 {root, 0}};
    for (const auto& [node, number] : picks) {
        tree->setCurrentIndex(node);
        Settle(tree);
        ASSERT_FALSE(Lines(form.txtBone).empty()) << number;
        EXPECT_EQ(Lines(form.txtBone)[0], "XObjNum: " + std::to_string(number));
    }
    tree->setCurrentIndex(marker);
    Settle(tree);
    EXPECT_TRUE(Lines(form.txtBone).empty()) << "the \"…\" node stands for no bone";

    // Collapsed, then a deep node brought into view, then the keys again.
    tree->setCurrentIndex(deepest);
    // Collapsing an ancestor hides the current node, so the view has to move the current index up
    // to the root. scrollTo below then has to expand every ancestor again to show the same node.
    tree->collapse(root);
    Settle(tree);
    EXPECT_EQ(tree->currentIndex(), root);
    tree->scrollTo(deepest);
    Settle(tree);
    EXPECT_TRUE(tree->isExpanded(marker));
    tree->collapseAll();
    tree->setCurrentIndex(deepest);
    Keys(tree, {{Qt::Key_Left, Qt::NoModifier},
                {Qt::Key_Left, Qt::NoModifier},
                {Qt::Key_Right, Qt::NoModifier},
                {Qt::Key_Asterisk, Qt::KeypadModifier},
                {Qt::Key_End, Qt::NoModifier}});
    // End goes to the last visible row. In a single chain that is the deepest bone, provided the
    // keys before it left the marker expanded.
    EXPECT_EQ(tree->currentIndex(), deepest);
    EXPECT_TRUE(Errors.empty());
    CloseForm();
}

TEST_F(WindowDeepTreeTest, ChunksNestedAsDeepAsTheReaderAllowsShowNestedToTheLast)
{
    constexpr int Depth = TTmdChunkList::MaxDepth;
    TForm1& form = ShowModel("nested.TMD",
                             [](tmdwrite::TTmdWriter& w) { tmdwrite::WriteNestingBomb(w, Depth); });
    ASSERT_TRUE(Errors.empty()) << Errors[0];
    QTreeView* tree = form.tvChunkList;
    const QAbstractItemModel* model = tree->model();
    // The top chunk is the first of the Depth levels, so the last one lies Depth - 1 steps below
    // it. Unlike the bone tree, this tree has no marker level.
    const QModelIndex deepest = FirstAtDepth(model, Depth - 1);
    ASSERT_TRUE(deepest.isValid());
    EXPECT_EQ(DepthOf(deepest), Depth - 1);
    EXPECT_EQ(deepest.data().toString(), "NOTEBLOCK");
    EXPECT_EQ(model->rowCount(deepest), 0);

    tree->setFocus();
    tree->setCurrentIndex(model->index(0, 0));
    Keys(tree, {{Qt::Key_Asterisk, Qt::KeypadModifier},
                {Qt::Key_Left, Qt::NoModifier},
                {Qt::Key_Right, Qt::NoModifier}});
    // The deepest chunk has no children, so its parent is the last node that can be expanded.
    EXPECT_TRUE(tree->isExpanded(deepest.parent()));
    tree->setCurrentIndex(deepest);
    Settle(tree);
    // Walks the chunks themselves rather than the tree model, so the expected lines do not depend
    // on the index being tested.
    const TTmdChunk* chunk = form.Tmd().Chunks().Items(0);
    for (int d = 0; d < Depth - 1; ++d)
        chunk = chunk->Children().Items(0);
    EXPECT_EQ(Lines(form.txtChunk), ChunkInspectorLines(*chunk));
    tree->collapseAll();
    tree->scrollTo(deepest);
    tree->expandAll();
    Settle(tree);
    EXPECT_TRUE(Errors.empty());
    CloseForm();
}

TEST_F(WindowTest, RunningOutOfMemoryWhileOpeningLeavesAnEmptyUsableWindow)
{
    const std::string good = WriteModel("good.TMD", tmdwrite::SampleModel());
    const std::string big = Dir.File("big.TMD");
    tmdwrite::WriteFile(big, [](tmdwrite::TTmdWriter& w) {
        w.Header();
        tmdwrite::WriteManyTransforms(w, 20000);
    });
    TForm1& form = MakeForm();
    form.show();
    // Every large allocation of the open fails in turn, until one open needs none to fail.
    int failures = 0;
    for (std::size_t nth = 1; nth <= 100; ++nth) {
        SCOPED_TRACE(nth);
        // Each round starts from a loaded model with a row selected in both trees, so that a
        // failed open has old content to clear away.
        form.OpenFile(good);
        form.tvChunkList->setCurrentIndex(form.tvChunkList->model()->index(0, 0));
        form.tvBone->setCurrentIndex(form.tvBone->model()->index(0, 0));
        const std::int32_t hexSize = form.edHex->FileSize();
        ASSERT_TRUE(Errors.empty()) << Errors[0];
        bool failed;
        {
            // The inner scope ends the failing allocation before the views are settled and
            // checked; failed is declared outside it to carry the result out.
            const TFailingAllocation failing(nth, 64 * 1024);
            form.Guarded([&] { form.OpenFile(big); });
            failed = TFailingAllocation::Failed();
        }
        Settle(form.tvChunkList);
        Settle(form.tvBone);
        // The file name and the recent list already name the new file whether or not the open
        // succeeds. After a failure only the title still shows the old one.
        EXPECT_EQ(form.FileName(), big);
        EXPECT_EQ(form.RecentMenu1->Files().front(), big);
        if (!failed) {
            EXPECT_TRUE(Errors.empty()) << Errors[0];
            EXPECT_EQ(form.windowTitle().toStdString(), "Velmaro 1.0 - [big.TMD]");
            EXPECT_EQ(form.tvBone->model()->rowCount(), 1);
            break;
        }
        ++failures;
        EXPECT_EQ(Errors, std::vector<std::string>{"Out of memory"});
        EXPECT_EQ(form.windowTitle().toStdString(), "Velmaro 1.0 - [good.TMD]");
        EXPECT_EQ(form.tvChunkList->model()->rowCount(), 0);
        EXPECT_EQ(form.tvBone->model()->rowCount(), 0);
        EXPECT_TRUE(form.txtChunk->toPlainText().isEmpty());
        EXPECT_TRUE(form.txtBone->toPlainText().isEmpty());
        EXPECT_EQ(form.Tmd().Main(), nullptr);
        EXPECT_EQ(form.edHex->FileSize(), hexSize) << "the hex view keeps its bytes";
        // The next round asserts that there are no errors after opening the good file, so this
        // round's must go.
        Errors.clear();
    }
    // Without this the test could pass having tried no failure at all, since the loop ends at the
    // first open that succeeds.
    EXPECT_GT(failures, 3) << "the open makes several large allocations";
    // Still usable: the next open shows everything.
    form.OpenFile(big);
    EXPECT_EQ(form.tvBone->model()->rowCount(), 1);
    EXPECT_GT(form.tvChunkList->model()->rowCount(), 0);
    EXPECT_TRUE(Errors.empty());
    CloseForm();
}

}  // namespace

// Every chunk of an uneven tree (childless containers between full ones, at several levels)
// has its node: reached from its parent's node by its row, naming its parent's node, counting
// its children, and found again from the chunk.
TEST(ChunkTreeModel, EveryChunkHasItsNodeAndIsFoundAgain)
{
    // Three top chunks: a container with 8 chunks counting itself, a single childless chunk, and a
    // container with 5 counting itself, which makes the 14 expected below.
    const std::string bytes = tmdwrite::Bytes([](tmdwrite::TTmdWriter& w) {
        w.Header();
        w.Begin(ID_NOTEBLOCK).Begin(ID_NOTEBLOCK).End();
        w.Begin(ID_NOTEBLOCK).Chunk(0x0007).Chunk(0x0007).Begin(ID_NOTEBLOCK).End().End();
        w.Begin(ID_NOTEBLOCK).End().Chunk(0x0007).End();
        w.Chunk(0x0007);
        w.Begin(ID_NOTEBLOCK).Begin(ID_NOTEBLOCK).Begin(ID_NOTEBLOCK).Chunk(0x0007).End().End();
        w.Begin(ID_NOTEBLOCK).End().End();
    });
    TMemoryStream stream;
    stream.WriteBuffer(bytes.data(), std::int64_t(bytes.size()));
    // Writing leaves the position at the end, so the reader would find nothing without going back
    // to 0.
    stream.SetPosition(0);
    TTmd tmd;
    tmd.LoadFromStream(stream);
    TChunkTreeModel model;
    model.Build(tmd.Chunks());

    struct TPending {
        const TTmdChunkList* List;
        QModelIndex Parent;
    };
    // A stack of lists still to visit instead of recursion. The top list is paired with an invalid
    // index, which is how Qt names the parent of top nodes.
    std::vector<TPending> pending{{&tmd.Chunks(), {}}};
    int seen = 0;
    while (!pending.empty()) {
        // Copied, not referenced: pop_back destroys the entry and the push_back calls below reuse
        // or move the storage.
        const TPending at = pending.back();
        pending.pop_back();
        ASSERT_EQ(model.rowCount(at.Parent), at.List->Count());
        for (std::int32_t row = 0; row < at.List->Count(); ++row) {
            const QModelIndex node = model.index(row, 0, at.Parent);
            ASSERT_TRUE(node.isValid());
            EXPECT_EQ(model.ChunkAt(node), at.List->Items(row));
            EXPECT_EQ(model.parent(node), at.Parent);
            EXPECT_EQ(model.IndexOf(at.List->Items(row)), node);
            // Childless chunks are pushed too, so their nodes are also checked to have a row count
            // of 0.
            pending.push_back({&at.List->Items(row)->Children(), node});
            ++seen;
        }
    }
    EXPECT_EQ(seen, 14);
    model.Clear();
    EXPECT_EQ(model.rowCount(), 0);
}
