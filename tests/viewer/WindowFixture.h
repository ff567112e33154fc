#pragma once
// A main window with its settings file in a temporary folder, error boxes collected
// instead of shown, and the open dialog answered by the test.
#include "TmdWriter.h"
#include "UMain.h"
#include "TempFolder.h"
#include "zeltmdlib.h"

#include <QAbstractItemModel>
#include <QFileDialog>
#include <QPlainTextEdit>
#include <QTreeView>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FSavedErrorBox = TForm1::ShowErrorBox;
        FSavedOpenDialog = TForm1::RunOpenDialog;
        TForm1::ShowErrorBox = [this](QWidget*, const QString& message) {
            Errors.push_back(message.toStdString());
        };
        TForm1::RunOpenDialog = [](QFileDialog&) -> bool {
            ADD_FAILURE() << "the open dialog was run unexpectedly";
            return false;
        };
    }

    void TearDown() override
    {
        Form.reset();
        TForm1::ShowErrorBox = FSavedErrorBox;
        TForm1::RunOpenDialog = FSavedOpenDialog;
    }

    std::string SettingsFile() const { return Dir.File("velmaro.ini"); }

    TForm1& MakeForm()
    {
        Form = std::make_unique<TForm1>(SettingsFile());
        return *Form;
    }

    // The window as a person sees it: docks open only in a shown window.
    TForm1& ShownForm()
    {
        MakeForm().show();
        return *Form;
    }

    // Destroys the window, which writes its settings.
    void CloseForm() { Form.reset(); }

    std::string WriteModel(const std::string& name, const std::string& bytes)
    {
        const std::string path = Dir.File(name);
        WriteTextFile(path, bytes);
        return path;
    }

    std::string WriteModel(const std::string& name, const tmdwrite::TSynthModel& model)
    {
        return WriteModel(name, tmdwrite::ModelBytes(model));
    }

    static std::vector<std::string> Lines(const QPlainTextEdit* box)
    {
        const QString text = box->toPlainText();
        std::vector<std::string> lines;
        if (text.isEmpty())
            return lines;
        for (const QString& line : text.split(QLatin1Char('\n')))
            lines.push_back(line.toStdString());
        return lines;
    }

    // The index of the node reached by following rows from the top level.
    static QModelIndex NodeAt(const QAbstractItemModel* model, const std::vector<int>& rows)
    {
        QModelIndex index;
        for (int row : rows)
            index = model->index(row, 0, index);
        return index;
    }

    // The chunk reached by following the same rows through the model object.
    TTmdChunk* ChunkAt(const std::vector<int>& rows) const
    {
        const TTmdChunkList* list = &Form->Tmd().Chunks();
        TTmdChunk* chunk = nullptr;
        for (int row : rows) {
            chunk = list->Items(row);
            list = &chunk->Children();
        }
        return chunk;
    }

    void Select(QTreeView* tree, const std::vector<int>& rows)
    {
        const QModelIndex index = NodeAt(tree->model(), rows);
        ASSERT_TRUE(index.isValid());
        tree->setCurrentIndex(index);
    }

    TTempFolder Dir;
    std::vector<std::string> Errors;
    std::unique_ptr<TForm1> Form;

private:
    std::function<void(QWidget*, const QString&)> FSavedErrorBox;
    std::function<bool(QFileDialog&)> FSavedOpenDialog;
};
