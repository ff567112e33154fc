// The problems list: hidden at first, filled when opened, and a finding shown in the chunk
// tree and the hex view by Enter or a double click.
#include "ByteTools.h"
#include "DataInspectorView.h"
#include "WholeFileView.h"
#include "OrnBinEditor.h"
#include "OrnLayout.h"
#include "ProblemsView.h"
#include "WindowFixture.h"

#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

namespace {

using namespace tmdwrite;

// The sample with a face corner naming vertex 9 of its 4.
TSynthModel BrokenFace()
{
    TSynthModel m = SampleModel();
    // With 4 vertices the valid indexes are 0 to 3. The 9 is the third corner of the second face,
    // so the finding's offset lies inside the face list and not at its start.
    m.Mesh->Faces[1] = {0, 2, 9};
    return m;
}

// Gives the first finding with this code, or null. The pointer leads into the view's own findings,
// so look it up again after another file is opened. row is written on a match alone, and it
// doubles as the row in the list, which shows its findings in the same order.
const TCheckFinding* FindingOf(const TProblemsView& problems, const std::string& code,
                               int* row = nullptr)
{
    const auto& findings = problems.Findings();
    for (std::size_t i = 0; i < findings.size(); ++i)
        if (findings[i].Code == code) {
            if (row)
                *row = int(i);
            return &findings[i];
        }
    return nullptr;
}

void OpenProblems(TForm1& form)
{
    form.show();
    // The menu item is a toggle: this opens the list when it is closed, and would close it if it
    // were open. The events are run afterwards so that the findings are in place when a test reads
    // them.
    form.Problems().MenuItem()->trigger();
    QCoreApplication::processEvents();
}

TEST_F(WindowTest, ProblemsListIsUnderTheViewMenuAndHiddenAtFirst)
{
    TForm1& form = MakeForm();
    EXPECT_EQ(form.ViewMenu()->title(), QString::fromUtf8("表示(&V)"));
    // One 表示 menu, the item after the items that were there before it, and before 再解析.
    int viewMenus = 0;
    // The comparison counts as 0 or 1, so the sum is the number of menus with this title; a second
    // one would mean the item had been given a menu of its own.
    for (const QAction* a : form.mmMain->actions())
        viewMenus += a->text() == QString::fromUtf8("表示(&V)");
    EXPECT_EQ(viewMenus, 1);
    const QList<QAction*> items = form.ViewMenu()->actions();
    ASSERT_FALSE(items.isEmpty());
    EXPECT_EQ(items.last(), form.miReparse);
    EXPECT_EQ(items.at(items.size() - 2), form.Problems().MenuItem());
    EXPECT_LT(items.indexOf(form.ByteTools().Data().miData),
              items.indexOf(form.Problems().MenuItem()));
    EXPECT_EQ(form.Problems().MenuItem()->text(), QString::fromUtf8("問題(&P)"));
    EXPECT_TRUE(form.Problems().Dock()->isHidden());

    // Opening a file with the list closed checks nothing yet.
    form.OpenFile(WriteModel("broken.TMD", BrokenFace()));
    QCoreApplication::processEvents();
    // The file has a bad face, so an empty list shows that the check waits until the list is
    // opened.
    EXPECT_TRUE(form.Problems().Findings().empty());
    OpenProblems(form);
    EXPECT_FALSE(form.Problems().Dock()->isHidden());
    EXPECT_TRUE(form.Problems().MenuItem()->isChecked());
    EXPECT_NE(FindingOf(form.Problems(), "face-index-out-of-range"), nullptr);
    // One row for each finding is what lets the other tests use a finding's index as its row.
    EXPECT_EQ(form.Problems().List()->model()->rowCount(), int(form.Problems().Findings().size()));

    // Another file while it is open: its own findings.
    form.OpenFile(WriteModel("sample.TMD", SampleModel()));
    QCoreApplication::processEvents();
    // The earlier file's finding must be gone, and the sample brings one of its own, so the list
    // was refilled and not just emptied.
    EXPECT_EQ(FindingOf(form.Problems(), "face-index-out-of-range"), nullptr);
    EXPECT_NE(FindingOf(form.Problems(), "texture-missing"), nullptr);
    EXPECT_TRUE(Errors.empty());
}

TEST_F(WindowTest, EnterOnAFindingSelectsItsChunkAndPutsTheCaretOnItsOffset)
{
    TForm1& form = MakeForm();
    form.show();
    // The list is open before the file is loaded, so the load itself has to fill it.
    OpenProblems(form);
    form.OpenFile(WriteModel("broken.TMD", BrokenFace()));
    QCoreApplication::processEvents();
    int row = -1;
    const TCheckFinding* finding = FindingOf(form.Problems(), "face-index-out-of-range", &row);
    ASSERT_NE(finding, nullptr);
    const TTmdChunk* faces = finding->Chunk;
    ASSERT_NE(faces, nullptr);
    ASSERT_EQ(faces->Id(), ID_FACELIST);

    QTreeView* list = form.Problems().List();
    list->setFocus();
    list->setCurrentIndex(list->model()->index(row, 0));
    QTest::keyClick(list, Qt::Key_Return);

    const QModelIndex current = form.tvChunkList->currentIndex();
    ASSERT_TRUE(current.isValid());
    // The node is the face list's, and every node above it is open.
    std::vector<int> rows;
    // Walks from the selected node up to the root and inserts at the front, so the rows end up in
    // order from the root down, the path ChunkAt follows.
    for (QModelIndex i = current; i.isValid(); i = i.parent())
        rows.insert(rows.begin(), i.row());
    EXPECT_EQ(ChunkAt(rows), faces);
    for (QModelIndex i = current.parent(); i.isValid(); i = i.parent())
        EXPECT_TRUE(form.tvChunkList->isExpanded(i));
    // The hex view shows the face list's payload with the caret on the bad corner.
    EXPECT_EQ(form.edHex->FileSize(), faces->PayloadSize());
    // The finding's offset counts from the start of the file, while the hex view here starts at
    // the payload. Taking away the chunk's offset, which is that of its payload, gives the index
    // that is turned into a column and row.
    const TOrnCell cell = IndexToCell(std::int32_t(finding->Offset - faces->Offset()));
    EXPECT_EQ(form.edHex->Col(), cell.Col);
    EXPECT_EQ(form.edHex->Row(), cell.Row);
    EXPECT_TRUE(Errors.empty());
}

TEST_F(WindowTest, InTheWholeFileViewAFindingPutsTheCaretOnItsFileOffsetAndKeepsItsChunk)
{
    struct {
        const char* Code;
        std::string Bytes;
    } cases[] = {
        {"face-index-out-of-range", ModelBytes(BrokenFace())},
        // The offset is the first byte after MAIN, which the next top-level chunk holds.
        {"trailing-bytes", Bytes([](TTmdWriter& w) {
             w.Header().BeginSized(ID_MAIN, 8).End().Chunk(ID_NOTETRACK, "abcd");
         })},
    };
    TForm1& form = MakeForm();
    form.show();
    // Switched on once, before the loop, so the mode also has to last from the first file to the
    // second.
    form.ByteTools().WholeFile().miWholeFile->trigger();
    OpenProblems(form);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Code);
        const std::string model = WriteModel(std::string(c.Code) + ".TMD", c.Bytes);
        form.OpenFile(model);
        QCoreApplication::processEvents();
        ASSERT_EQ(form.edHex->FileSize(), std::int32_t(c.Bytes.size()));  // the whole file is shown
        int row = -1;
        const TCheckFinding* finding = FindingOf(form.Problems(), c.Code, &row);
        ASSERT_NE(finding, nullptr);
        ASSERT_NE(finding->Chunk, nullptr);

        QTreeView* list = form.Problems().List();
        list->setFocus();
        list->setCurrentIndex(list->model()->index(row, 0));
        QTest::keyClick(list, Qt::Key_Return);
        // Run the pending events before reading the selection, so that a change of chunk set off
        // by the caret's move would be seen.
        QCoreApplication::processEvents();

        std::vector<int> rows;
        for (QModelIndex i = form.tvChunkList->currentIndex(); i.isValid(); i = i.parent())
            rows.insert(rows.begin(), i.row());
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(ChunkAt(rows), finding->Chunk);
        // No subtraction here: with the whole file shown, the caret's index is the file offset
        // itself.
        EXPECT_EQ(form.edHex->CaretIndex(), finding->Offset);
    }
    EXPECT_TRUE(Errors.empty());
}

TEST_F(WindowTest, DoubleClickOnAFindingDeepInTheTreeShowsIt)
{
    // Containers nested as deep as the reader goes, an unknown chunk at the bottom.
    const int depth = 250;
    const std::string model = WriteModel("deep.TMD", Bytes([&](TTmdWriter& w) {
                                             w.Header().Begin(ID_MAIN);
                                             // As many End calls follow below, plus one for MAIN,
                                             // so the sizes of the nested containers come out
                                             // right.
                                             for (int i = 0; i < depth; ++i)
                                                 w.Begin(ID_NOTEBLOCK);
                                             w.Chunk(0x4242, "abcd");
                                             for (int i = 0; i < depth; ++i)
                                                 w.End();
                                             w.End();
                                         }));
    TForm1& form = MakeForm();
    form.show();
    OpenProblems(form);
    form.OpenFile(model);
    QCoreApplication::processEvents();
    int row = -1;
    const TCheckFinding* finding = FindingOf(form.Problems(), "unknown-chunk", &row);
    ASSERT_NE(finding, nullptr);

    QTreeView* list = form.Problems().List();
    // The row's rectangle is needed for the clicks, so the window must be on screen and laid out
    // first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QCoreApplication::processEvents();
    const QRect cellRect = list->visualRect(list->model()->index(row, 1));
    // As a platform delivers a double click: press, release, double click, release.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cellRect.center());
    // The tree must still have no selection, or the check after the double click would prove
    // nothing.
    EXPECT_FALSE(form.tvChunkList->currentIndex().isValid());  // one click only selects the row
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, cellRect.center());
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, cellRect.center());
    QCoreApplication::processEvents();

    const QModelIndex current = form.tvChunkList->currentIndex();
    ASSERT_TRUE(current.isValid());
    int levels = 0;
    for (QModelIndex i = current.parent(); i.isValid(); i = i.parent())
        ++levels;
    // The unknown chunk lies under the 250 containers and MAIN, which makes 251 ancestors.
    EXPECT_EQ(levels, depth + 1);
    EXPECT_EQ(form.tvChunkList->model()->data(current).toString(), QString::fromUtf8("Unknown"));
    // Drawn down there too.
    form.tvChunkList->viewport()->repaint();
    EXPECT_TRUE(Errors.empty());
}

TEST_F(WindowTest, AFailedLoadIsListedWithItsPlace)
{
    TForm1& form = MakeForm();
    OpenProblems(form);
    // The vertex list states 5 vertices and then ends without their coordinates, so reading it
    // fails.
    const std::string model =
        WriteModel("cut.TMD", Bytes([](TTmdWriter& w) {
                       w.Header().Begin(ID_MAIN).Begin(ID_VERTEXLIST).I32(5).End().End();
                   }));
    // Guarded takes the failure as the window would, so the test can go on and look at the error
    // box's text in Errors.
    form.Guarded([&] { form.OpenFile(model); });
    QCoreApplication::processEvents();
    ASSERT_EQ(Errors.size(), 1u);  // the load's own error box, as before
    ASSERT_EQ(form.Problems().Findings().size(), 1u);
    const TCheckFinding& failed = form.Problems().Findings()[0];
    EXPECT_EQ(failed.Code, "load-failed");
    EXPECT_EQ(failed.Path, "MAIN/VERTEXLIST");
    // MAIN starts at 25 and its payload at 33, where the vertex list's header stands; that list's
    // payload starts 8 bytes later, at 41.
    EXPECT_EQ(failed.Offset, 41);
    // rfind with position 0 can match at the front alone, so this checks that the finding's
    // message begins with the text of the error box and may go on after it.
    EXPECT_EQ(failed.Message.rfind(Errors[0], 0), 0u);
    // Nothing to show it in: the trees are empty.
    form.Problems().ShowFinding(failed);
    EXPECT_FALSE(form.tvChunkList->currentIndex().isValid());
    EXPECT_EQ(Errors.size(), 1u);
}

TEST_F(WindowTest, ProblemsListStaysOpenAcrossStarts)
{
    TForm1& form = MakeForm();
    OpenProblems(form);
    CloseForm();
    // The settings are read after the window is closed, since closing is what must have written
    // them. The text searched for spans both lines, so visible=1 has to stand directly under its
    // own section.
    EXPECT_NE(ReadTextFile(SettingsFile()).find("[problems]\nvisible=1\n"), std::string::npos);
    EXPECT_FALSE(ShownForm().Problems().Dock()->isHidden());
    // The list came back open in the new window, so this trigger closes it, and the next start
    // must then keep it hidden.
    Form->Problems().MenuItem()->trigger();
    CloseForm();
    EXPECT_NE(ReadTextFile(SettingsFile()).find("[problems]\nvisible=0\n"), std::string::npos);
    EXPECT_TRUE(ShownForm().Problems().Dock()->isHidden());
}

}  // namespace
