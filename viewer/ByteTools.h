#pragma once
// What the window adds around the hex view: the whole-file view, the data inspector, search,
// undo and redo, and saving the bytes. The designed window stays as it is until a person
// turns one of these on; their states live in the INI file.
#include "ToolTarget.h"

#include <QObject>

#include <cstdint>
#include <string>

class QAction;
class QMenu;
class TDataInspectorView;
class TIniFile;
class TSaveBytesTool;
class TSearchTool;
class TWholeFileView;

class TByteTools : public QObject {
    Q_OBJECT
public:
    // Adds the items to the menus (saving bytes into fileMenu before saveBefore) and the data
    // inspector's dock (hidden).
    TByteTools(const TToolTarget& target, QMenu* fileMenu, QAction* saveBefore, QMenu* editMenu,
               QMenu* viewMenu);
    ~TByteTools() override;

    TSaveBytesTool& SaveBytes() const { return *FSaveBytes; }
    TSearchTool& Search() const { return *FSearch; }
    TWholeFileView& WholeFile() const { return *FWholeFile; }
    TDataInspectorView& Data() const { return *FData; }
    QAction* miUndo = nullptr;
    QAction* miRedo = nullptr;

    // --- Called by the window ---
    // The chunks are about to be replaced: forget everything that points at them.
    void ChunksDropped();
    // A file was opened; in the whole-file view the hex view shows it.
    void FileOpened();
    // A chunk was selected: the hex view shows its payload, or its header in the whole file.
    void ShowChunk(const TTmdChunk& chunk);
    // Puts the caret on a file offset of the chunk selected when the view holds that byte.
    void ShowFileOffset(std::int64_t offset);
    // The model was read again from the whole-file view's bytes, which stay as they are.
    void ModelReread();
    void LoadSettings(const std::string& iniFile);
    // Into the settings file the window writes at exit.
    void SaveSettings(TIniFile& ini) const;

private:
    void UpdateEditActions();

    TToolTarget FTarget;
    TSaveBytesTool* FSaveBytes = nullptr;
    TSearchTool* FSearch = nullptr;
    TWholeFileView* FWholeFile = nullptr;
    TDataInspectorView* FData = nullptr;
};
