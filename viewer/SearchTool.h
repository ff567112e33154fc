#pragma once
// 編集 > 検索, 次を検索 and 前を検索: bytes, text or numbers in the payload or the whole file.
#include "OrnSearch.h"
#include "ToolTarget.h"

#include <QDialog>
#include <QObject>

#include <functional>
#include <string>

class QAction;
class QComboBox;
class QLineEdit;
class QMenu;
class QRadioButton;
class TIniFile;
class TWholeFileView;

// Edit > 検索: what to find, which way and where.
class TSearchDialog : public QDialog {
    Q_OBJECT
public:
    explicit TSearchDialog(QWidget* parent);
    QComboBox* cbKind = nullptr;  // in the order of TOrnSearchKind
    QLineEdit* edText = nullptr;
    QLineEdit* edTolerance = nullptr;  // float32 only
    QRadioButton* rbForward = nullptr;
    QRadioButton* rbBackward = nullptr;
    QComboBox* cbScope = nullptr;  // 0 the payload, 1 the whole file
};

class TSearchTool : public QObject {
    Q_OBJECT
public:
    // A search of the whole file from the payload view turns the whole-file view on.
    TSearchTool(const TToolTarget& target, TWholeFileView& wholeFile, QMenu* editMenu);

    // Tests answer these instead of a person.
    static std::function<void(QWidget* owner, const QString& message)> ShowNotice;
    static std::function<bool(TSearchDialog& dialog)> RunSearchDialog;

    QAction* miFind = nullptr;
    QAction* miFindNext = nullptr;
    QAction* miFindPrev = nullptr;

    // The query a search uses: what the dialog last said.
    TOrnSearchKind SearchKind = skHexBytes;
    std::string SearchText;
    std::string SearchTolerance;
    bool SearchForwardDir = true;
    bool SearchWholeFile = false;

    void LoadSettings(const TIniFile& ini);
    void SaveSettings(TIniFile& ini) const;

private:
    void FindClick();
    void FindAgain(bool forward);

    TToolTarget FTarget;
    TWholeFileView& FWholeFile;
};
