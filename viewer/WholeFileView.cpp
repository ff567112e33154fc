/*
 * Switches the hex view between the selected chunk's payload and the whole file, and keeps caret
 * and chunk selection in step. Entering loads the file's bytes first, then sets bands, offset
 * base, outline and caret; leaving undoes the bands and outline before the payload returns. A
 * selection moves the caret through ShowChunk, and a caret move selects a chunk through
 * CaretMoved; FSyncing stops either from setting off the other in a circle. Bands and outline come
 * from the model's chunks, so ChunksDropped has to run before those go, and FileOpened or
 * ModelReread once new ones are there.
 */
#include "WholeFileView.h"

#include "ChunkIndex.h"
#include "OpenModel.h"
#include "OrnBinEditor.h"
#include "OrnLayout.h"
#include "ShownBytes.h"
#include "TmdChunk.h"
#include "ToolSettings.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QSignalBlocker>

// The target's window is the QObject parent and so deletes this object.
TWholeFileView::TWholeFileView(const TToolTarget& target, QMenu* viewMenu)
    : QObject(&target.Window), FTarget(target)
{
    miWholeFile = viewMenu->addAction(QString::fromUtf8("ファイル全体(&W)"));
    miWholeFile->setCheckable(true);
    miFileOffsets = viewMenu->addAction(QString::fromUtf8("ファイル上の位置(&O)"));
    miFileOffsets->setCheckable(true);
    // toggled is sent only when the check mark really changes. Code that sets the mark under a
    // QSignalBlocker has to switch the view itself.
    connect(miWholeFile, &QAction::toggled, this,
            [this](bool on) { FTarget.Guarded([this, on] { SetWholeFile(on); }); });
    connect(miFileOffsets, &QAction::toggled, this,
            [this] { FTarget.Guarded([this] { ApplyOffsetBase(); }); });
}

bool TWholeFileView::On() const
{
    return FTarget.Shown.WholeFile();
}

// The mode is left as it is, so that FileOpened can fill the whole-file view again for the next
// model.
void TWholeFileView::ChunksDropped()
{
    FTarget.Shown.Drop();
    FTarget.Shown.Hex().SetByteBands(nullptr);
    FTarget.Shown.Hex().SetOutline(-1, -1);
}

void TWholeFileView::FileOpened()
{
    if (On())
        TryEnterWholeFile(0);
}

// Select comes first, because ApplyOffsetBase and ShowOutline read the current chunk. When the
// selection came from CaretMoved, FSyncing is set and the caret stays where the user put it
// instead of jumping to the header.
void TWholeFileView::ShowChunk(const TTmdChunk& chunk)
{
    FTarget.Shown.Select(chunk);
    if (!On()) {
        ApplyOffsetBase();
        return;
    }
    ShowOutline();
    if (!FSyncing) {
        FSyncing = true;
        FTarget.Shown.Hex().MoveCaretToIndex(static_cast<std::int32_t>(chunk.HeaderOffset()));
        FSyncing = false;
    }
}

// In the payload view the file offset is turned into an index into the payload: with a payload
// from 200 up to 300, offset 212 is byte 12. An offset outside the file, or outside the payload in
// that view, moves nothing.
void TWholeFileView::ShowFileOffset(std::int64_t offset)
{
    TOrnBinEditor& hex = FTarget.Shown.Hex();
    if (On()) {
        if (offset >= 0 && offset < hex.FileSize()) {
            // The finding belongs to the chunk selected, not to a child that holds the byte.
            FSyncing = true;
            hex.MoveCaretToIndex(static_cast<std::int32_t>(offset));
            FSyncing = false;
        }
        return;
    }
    const TTmdChunk* chunk = FTarget.Shown.Current();
    if (chunk && offset >= chunk->Offset() && offset < chunk->PayloadEndOffset()) {
        const TOrnCell cell = IndexToCell(std::int32_t(offset - chunk->Offset()));
        hex.MoveCaret(cell.Col, cell.Row);
    }
}

void TWholeFileView::ModelReread()
{
    FTarget.Shown.Hex().SetByteBands(FTarget.Model.Index().Bands());
    ShowOutline();
    CaretMoved();
}

// setChecked runs the toggled handlers, which apply the modes. With no file open the whole-file
// mode is merely switched on, and FileOpened shows the bytes later.
void TWholeFileView::LoadSettings(const TIniFile& ini)
{
    miFileOffsets->setChecked(ReadFlag(ini, SectionView, "fileoffsets", false));
    miWholeFile->setChecked(ReadFlag(ini, SectionView, "wholefile", false));
}

void TWholeFileView::SaveSettings(TIniFile& ini) const
{
    WriteSetting(ini, SectionView, "wholefile", Flag(On()), "0");
    WriteSetting(ini, SectionView, "fileoffsets", Flag(miFileOffsets->isChecked()), "0");
}

void TWholeFileView::SetWholeFile(bool on)
{
    if (on == On())
        return;
    const TTmdChunk* chunk = FTarget.Shown.Current();
    if (on)
        TryEnterWholeFile(chunk ? chunk->HeaderOffset() : 0);
    else
        LeaveWholeFile();
}

// The mark is set quietly, since its handler would first enter at the selected chunk's header.
// Entering is then done directly, also when the mode is already on, so the caret gets to the byte
// asked for.
void TWholeFileView::EnterAt(std::int64_t caret)
{
    {
        const QSignalBlocker quiet(miWholeFile);
        miWholeFile->setChecked(true);
    }
    TryEnterWholeFile(caret);
}

void TWholeFileView::TryEnterWholeFile(std::int64_t caret)
{
    try {
        EnterWholeFile(caret);
    } catch (...) {
        // Blocked, so that taking the mark off does not run SetWholeFile while the exception is on
        // its way.
        const QSignalBlocker quiet(miWholeFile);
        miWholeFile->setChecked(false);
        throw;
    }
}

void TWholeFileView::EnterWholeFile(std::int64_t caret)
{
    TOrnBinEditor& hex = FTarget.Shown.Hex();
    // Held while the bytes are exchanged and the caret is placed, so that a caret move seen
    // halfway selects nothing. CaretMoved is called once at the end instead.
    FSyncing = true;
    try {
        FTarget.Shown.ShowWholeFile();
    } catch (...) {
        FSyncing = false;
        hex.SetByteBands(nullptr);
        throw;
    }
    if (FTarget.Model.FileName().empty()) {
        FSyncing = false;
        return;  // shown once a file is opened
    }
    hex.SetByteBands(FTarget.Model.Index().Bands());
    hex.SetOffsetBase(0);
    ShowOutline();
    hex.MoveCaretToIndex(static_cast<std::int32_t>(caret));
    FSyncing = false;
    CaretMoved();
}

void TWholeFileView::LeaveWholeFile()
{
    TOrnBinEditor& hex = FTarget.Shown.Hex();
    hex.SetByteBands(nullptr);
    hex.SetOutline(-1, -1);
    FTarget.Shown.ShowPayload();
    // Only after ShowPayload, because the base depends on On() being false again.
    ApplyOffsetBase();
}

void TWholeFileView::ShowOutline()
{
    const TTmdChunk* chunk = FTarget.Shown.Current();
    if (!On() || !chunk) {
        FTarget.Shown.Hex().SetOutline(-1, -1);
        return;
    }
    // The end is inclusive: a header at 100 and a payload ending before 150 outline bytes 100 to
    // 149.
    FTarget.Shown.Hex().SetOutline(chunk->HeaderOffset(), chunk->PayloadEndOffset() - 1);
}

// A payload that starts at file offset 120 is numbered from 120 when file offsets are wanted,
// otherwise from 0. The whole file needs no base, as its indexes are file offsets already.
void TWholeFileView::ApplyOffsetBase()
{
    const TTmdChunk* chunk = FTarget.Shown.Current();
    const bool fileOffsets = miFileOffsets->isChecked() && !On() && chunk;
    FTarget.Shown.Hex().SetOffsetBase(fileOffsets ? std::int64_t(chunk->Offset()) : 0);
}

void TWholeFileView::CaretMoved()
{
    if (!On() || FSyncing || FTarget.Model.FileName().empty())
        return;
    const TChunkIndex& index = FTarget.Model.Index();
    const std::int32_t span = index.Find(FTarget.Shown.Hex().CaretIndex());
    // A byte that no chunk covers keeps the selection, and a caret moving within the current chunk
    // does not select it again.
    if (span < 0 || index.Spans()[std::size_t(span)].Chunk == FTarget.Shown.Current())
        return;
    FSyncing = true;
    try {
        FTarget.SelectChunk(*index.Spans()[std::size_t(span)].Chunk, -1);
    } catch (...) {
        FSyncing = false;
        throw;
    }
    FSyncing = false;
}
