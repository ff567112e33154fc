// File > Export: the menu item, the save dialog's formats, the file written, the summary of
// warnings, and errors in the error box.
#include "Files.h"
#include "WindowFixture.h"

#include <QAction>
#include <QMenu>

namespace {

// Drives export and import through the real menu items, with the dialogs and summary boxes
// replaced by callbacks. Those callbacks are static members of TForm1 and so shared by all
// windows: SetUp saves the two for export and TearDown puts them back before the base class
// destroys the window. Answer must be called before ClickExport, since it installs the reply that
// the save dialog gets; that reply also notes the filters and the proposed name for later checks.
// The import test replaces three further callbacks itself and works from the file its own export
// step wrote.
class WindowExportTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        FSavedDialog = TForm1::RunExportDialog;
        FSavedSummary = TForm1::ShowExportSummary;
        TForm1::ShowExportSummary = [this](QWidget*, const QString& text) {
            Summaries.push_back(text.toStdString());
        };
    }
    void TearDown() override
    {
        TForm1::RunExportDialog = FSavedDialog;
        TForm1::ShowExportSummary = FSavedSummary;
        WindowTest::TearDown();
    }

    // Answers the save dialog with a file name and one of its filters.
    void Answer(const std::string& file, int filter)
    {
        // The name and the filter are captured by value because the callback runs later, when
        // Answer has returned.
        TForm1::RunExportDialog = [this, file, filter](QFileDialog& dialog) {
            Filters = dialog.nameFilters();
            // The proposal has to be read before selectFile replaces it. With nothing selected,
            // value(0) gives an empty string.
            Proposed = dialog.selectedFiles().value(0).toStdString();
            // The filter is an index into the dialog's own list and must lie within it: 0 for
            // .glb, 1 for .gltf, 2 for .obj.
            dialog.selectNameFilter(dialog.nameFilters().at(filter));
            dialog.selectFile(QString::fromStdString(file));
            return true;
        };
    }

    // Opens the File menu (which enables the item for a loaded model) and clicks Export.
    void ClickExport()
    {
        // Triggering a disabled action does nothing, so without this signal the click would be
        // lost and no dialog would run.
        emit Form->miFile->aboutToShow();
        Form->miExport->trigger();
    }

    std::vector<std::string> Summaries;
    QStringList Filters;
    std::string Proposed;

private:
    std::function<bool(QFileDialog&)> FSavedDialog;
    std::function<void(QWidget*, const QString&)> FSavedSummary;
};

std::string Head(const std::string& path, std::size_t n)
{
    // A file shorter than n gives all it has, so a truncated export fails the comparison instead
    // of throwing.
    return ReadTextFile(path).substr(0, n);
}

}  // namespace

TEST_F(WindowExportTest, ItemStandsBeforeImportAndExitAndNeedsALoadedModel)
{
    TForm1& form = MakeForm();
    const QList<QAction*> items = form.miFile->actions();
    ASSERT_GE(items.size(), 3);
    // Positions are counted from the end, so items added higher up in the menu do not disturb the
    // check.
    EXPECT_EQ(items.at(items.size() - 3), form.miExport);
    EXPECT_EQ(items.at(items.size() - 2), form.miImport);
    EXPECT_EQ(items.last(), form.miExit);
    EXPECT_EQ(form.miExport->text().toStdString(), "エクスポート(&E)…");
    EXPECT_FALSE(form.miExport->isEnabled());
    form.OpenFile(WriteModel("m.TMD", tmdwrite::SampleModel()));
    emit form.miFile->aboutToShow();
    EXPECT_TRUE(form.miExport->isEnabled());
}

TEST_F(WindowExportTest, WritesTheChosenFormatAndSumsUpTheWarnings)
{
    TForm1& form = MakeForm();
    form.OpenFile(WriteModel("m.TMD", tmdwrite::SampleModel()));
    // A name without an extension gets the one of the chosen filter, so out becomes out.glb or
    // out.obj, and out.gltf is not given a second one. Magic is the text the written file must
    // start with, which shows that the content follows the filter too.
    struct TCase {
        int Filter;
        std::string Chosen, Written, Magic;
    };
    const TCase cases[] = {
        {0, "out", "out.glb", "glTF"},
        {1, "out.gltf", "out.gltf", "{"},
        {2, "out", "out.obj", "# Velmaro"},
    };
    for (const TCase& c : cases) {
        // Emptied for each format, so that the count of one below belongs to this export alone.
        Summaries.clear();
        Answer(Dir.File(c.Chosen), c.Filter);
        ClickExport();
        EXPECT_TRUE(Errors.empty()) << (Errors.empty() ? "" : Errors[0]);
        EXPECT_EQ(Head(Dir.File(c.Written), c.Magic.size()), c.Magic) << c.Written;
        ASSERT_EQ(Summaries.size(), 1u);
        EXPECT_NE(Summaries[0].find(Dir.File(c.Written) + " に書き出しました。"), std::string::npos)
            << Summaries[0];
        // The sample's texture is not beside it.
        EXPECT_NE(Summaries[0].find("警告 1 件:\nMATERIAL at 0x"), std::string::npos)
            << Summaries[0];
    }
    EXPECT_EQ(Filters, (QStringList{"glTF バイナリ (*.glb)", "glTF (*.gltf)", "OBJ (*.obj)"}));
    // This is the proposal of the last round: the model's name with .glb, in the model's folder,
    // even after exports in other formats.
    EXPECT_EQ(Proposed, Dir.File("m.glb"));
}

TEST_F(WindowExportTest, AFailedExportShowsTheErrorBoxAndLeavesNoFile)
{
    TForm1& form = MakeForm();
    form.OpenFile(WriteModel("m.TMD", tmdwrite::SampleModel()));
    // The folder named missing is not created, so the export cannot write there.
    const std::string target = Dir.File("missing/out.glb");
    Answer(target, 0);
    ClickExport();
    ASSERT_EQ(Errors.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix;
    // the rest of the message may vary.
    EXPECT_EQ(Errors[0].rfind(target + ": cannot create a file beside it", 0), 0u) << Errors[0];
    EXPECT_TRUE(Summaries.empty());
    EXPECT_FALSE(std::filesystem::exists(target));
}

// File > Import: the exported meshes, put back into a copy of the open model, give the model's
// bytes again, and the window opens the new file; the open file is never the target.
TEST_F(WindowExportTest, ImportWritesANewModelFromTheGltfAndOpensIt)
{
    TForm1& form = MakeForm();
    const std::string base = WriteModel("m.TMD", tmdwrite::SampleModel());
    form.OpenFile(base);
    Answer(Dir.File("m.glb"), 0);
    ClickExport();
    ASSERT_TRUE(FileExists(Dir.File("m.glb")));

    const auto savedSource = TForm1::AskImportSource;
    const auto savedTarget = TForm1::AskImportTarget;
    const auto savedSummary = TForm1::ShowImportSummary;
    std::string target = Dir.File("back.TMD");
    std::string proposed;
    std::vector<std::string> summaries;
    TForm1::AskImportSource = [&](QWidget*, const QString&) {
        return QString::fromStdString(Dir.File("m.glb"));
    };
    // The target is captured by reference, so changing the variable later changes the answer the
    // dialog gives.
    TForm1::AskImportTarget = [&](QWidget*, const QString& name) {
        proposed = name.toStdString();
        return QString::fromStdString(target);
    };
    TForm1::ShowImportSummary = [&](QWidget*, const QString& text) {
        summaries.push_back(text.toStdString());
    };
    EXPECT_EQ(form.miImport->text().toStdString(), "インポート(&I)…");
    emit form.miFile->aboutToShow();
    form.miImport->trigger();
    ASSERT_TRUE(Errors.empty()) << Errors[0];
    // The strictest check of the round trip: the new model equals the old one byte for byte.
    EXPECT_EQ(ReadTextFile(target), ReadTextFile(base));
    EXPECT_EQ(form.FileName(), target);
    EXPECT_NE(proposed, base);
    ASSERT_EQ(summaries.size(), 1u);
    EXPECT_EQ(summaries[0].rfind(target + " に書き出しました。", 0), 0u) << summaries[0];

    // The import has opened its result, so the same answer now names the model in the window and
    // must be refused.
    target = form.FileName();  // the open file
    const std::string before = ReadTextFile(target);
    form.miImport->trigger();
    // The whole list is compared, so the refusal must be the one error of both imports.
    EXPECT_EQ(Errors, std::vector<std::string>{"開いているモデルファイルには保存できません"});
    EXPECT_EQ(ReadTextFile(target), before);
    TForm1::AskImportSource = savedSource;
    TForm1::AskImportTarget = savedTarget;
    TForm1::ShowImportSummary = savedSummary;
}
