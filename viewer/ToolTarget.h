#pragma once
// What a tool around the hex view works on, in place of the window: the open model, the hex
// view with what it shows, the window that holds docks and dialogs, the way to select a chunk
// in the chunk tree, and the error box.
#include <cstdint>
#include <functional>

class QMainWindow;
class TOpenModel;
class TShownBytes;
class TTmdChunk;

struct TToolTarget {
    TOpenModel& Model;
    TShownBytes& Shown;
    QMainWindow& Window;
    // Selects the chunk's node, expanding down to it, and puts the caret on the file offset
    // when the view holds that byte (-1: the caret stays).
    std::function<void(const TTmdChunk& chunk, std::int64_t offset)> SelectChunk;
    // Runs action; an error it raises is shown in the error box.
    std::function<void(const std::function<void()>&)> Guarded;
};
