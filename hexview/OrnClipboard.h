#pragma once
// The hex view's clipboard: a text form of the bytes plus the raw bytes under the format
// name "CF_ORNBINARY" (under X11 the name of the selection target, so other programs, and
// other instances, can ask for exactly these bytes).
#include <QByteArray>
#include <QString>

inline constexpr const char* OrnBinaryFormat = "CF_ORNBINARY";

// Replaces the clipboard's contents with text and the block.
void ClipboardPutTextAndBlock(const QString& text, const QByteArray& block);

struct TOrnClipboardContent {
    bool HasBlock = false;  // a "CF_ORNBINARY" block is on the clipboard
    QByteArray Block;
    QString Text;
};
// What a paste reads: the block, if there is one, and the text.
TOrnClipboardContent ClipboardGetTextAndBlock();
