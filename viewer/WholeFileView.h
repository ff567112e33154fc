#pragma once
// 表示 > ファイル全体 and ファイル上の位置: the whole file in the hex view with colour bands by
// chunk depth and the selected chunk outlined, the caret and the chunk tree in step; in the
// payload view, file offsets in the offset column.
#include "ToolTarget.h"

#include <QObject>

#include <cstdint>
#include <string>

class QAction;
class QMenu;
class TIniFile;

class TWholeFileView : public QObject {
    Q_OBJECT
public:
    TWholeFileView(const TToolTarget& target, QMenu* viewMenu);

    QAction* miWholeFile = nullptr;
    QAction* miFileOffsets = nullptr;

    bool On() const;
    // The chunks are about to be replaced: nothing may point at them.
    void ChunksDropped();
    // A file was opened; in the whole-file view the hex view shows it.
    void FileOpened();
    // A chunk was selected: its payload is shown, or in the whole-file view the caret goes
    // to its header.
    void ShowChunk(const TTmdChunk& chunk);
    // Puts the caret on a file offset of the chunk selected, which stays selected.
    void ShowFileOffset(std::int64_t offset);
    // The whole-file view with the caret on a file offset, the item checked.
    void EnterAt(std::int64_t caret);
    // The hex view's caret moved: the tree follows in the whole-file view.
    void CaretMoved();
    // The model was read again from the bytes shown: their bands, and the chunk at the caret.
    void ModelReread();

    void LoadSettings(const TIniFile& ini);
    void SaveSettings(TIniFile& ini) const;

private:
    void SetWholeFile(bool on);
    // Shows the whole file with the caret on a byte; on failure the mode is off again.
    void TryEnterWholeFile(std::int64_t caret);
    void EnterWholeFile(std::int64_t caret);
    void LeaveWholeFile();
    void ShowOutline();
    void ApplyOffsetBase();

    TToolTarget FTarget;
    bool FSyncing = false;  // the caret or the tree is being moved by the other
};
