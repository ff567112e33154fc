#pragma once
// ファイル > バイト列を保存: the hex view's bytes (the selection, else all) into a file of their
// own, never over the open model file.
#include "ToolTarget.h"

#include <QObject>

#include <functional>

class QAction;
class QMenu;

class TSaveBytesTool : public QObject {
    Q_OBJECT
public:
    // The item goes into fileMenu before the action before.
    TSaveBytesTool(const TToolTarget& target, QMenu* fileMenu, QAction* before);

    // Tests answer this instead of a person.
    static std::function<QString(QWidget* owner)> AskSaveFileName;

    QAction* miSaveBytes = nullptr;

private:
    void SaveBytesClick();

    TToolTarget FTarget;
};
