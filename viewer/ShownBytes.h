#pragma once
// What the hex view shows, decided and loaded in one place: the selected chunk's payload, or
// in the whole-file view the whole model file. The view edits only its own copy.
#include <cstdint>

class TOpenModel;
class TOrnBinEditor;
class TTmdChunk;

class TShownBytes {
public:
    TShownBytes(TOpenModel& model, TOrnBinEditor& hex) : FModel(model), FHex(hex) {}

    TOpenModel& Model() const { return FModel; }
    TOrnBinEditor& Hex() const { return FHex; }
    bool WholeFile() const { return FWholeFile; }
    // The chunk selected in the chunk tree; not owned.
    const TTmdChunk* Current() const { return FCurrent; }

    // The chunks are about to be replaced.
    void Drop() { FCurrent = nullptr; }
    // A chunk was selected: the payload view loads its payload, the whole file stays.
    void Select(const TTmdChunk& chunk);
    // The whole file, with the mode on; without a file it is loaded once one opens. A file
    // that cannot be shown (gone, or too big) leaves the mode off, and its error propagates.
    void ShowWholeFile();
    // The payload view: the selected chunk's payload, or nothing.
    void ShowPayload();
    // The file offset of the view's byte at index, or -1 when the view shows no chunk.
    std::int64_t FileOffsetOf(std::int64_t index) const;

private:
    void LoadPayload(const TTmdChunk& chunk);

    TOpenModel& FModel;
    TOrnBinEditor& FHex;
    const TTmdChunk* FCurrent = nullptr;
    bool FWholeFile = false;
};
