/*
 * Writes and reads the clipboard as one QMimeData object that carries the text and the raw block
 * together, so a paste can tell bytes copied in this format from ordinary text.
 */
#include "OrnClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <memory>

void ClipboardPutTextAndBlock(const QString& text, const QByteArray& block)
{
    auto data = std::make_unique<QMimeData>();
    data->setText(text);
    data->setData(QString::fromLatin1(OrnBinaryFormat), block);
    QGuiApplication::clipboard()->setMimeData(data.release());  // the clipboard owns it now
}

TOrnClipboardContent ClipboardGetTextAndBlock()
{
    TOrnClipboardContent content;
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data)
        return content;
    const QString format = QString::fromLatin1(OrnBinaryFormat);
    content.HasBlock = data->hasFormat(format);
    // Text without a block is not fetched: Text stays empty while HasBlock is false.
    if (!content.HasBlock)
        return content;
    content.Block = data->data(format);
    content.Text = data->text();
    return content;
}
