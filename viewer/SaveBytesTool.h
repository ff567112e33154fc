#pragma once
// ファイル > バイト列を保存: the hex view's bytes (the selection, else all) into a file of their
// own, never over the open model file.
#include "ToolTarget.h"

#include <QObject>

#include <functional>

class QAction;
class QMenu;
class TOrnBinEditor;

class TSaveBytesTool : public QObject {
    Q_OBJECT
public:
    // The item goes into fileMenu before the action before.
    TSaveBytesTool(const TToolTarget& target, QMenu* fileMenu, QAction* before);

    // Tests answer this instead of a person.
    static std::function<QString(QWidget* owner)> AskSaveFileName;

    QAction* miSaveBytes = nullptr;

    // Raises the refusal when path is the open model file, the bytes it was read from, or
    // the hex view's own buffer (by device and inode where they exist).
    static void RefuseOpenFiles(const std::string& path, const TOpenModel& model,
                                const TOrnBinEditor& hex);

private:
    void SaveBytesClick();

    TToolTarget FTarget;
};
