/*
 * Loads an image file through QImage and encodes it again as PNG in memory, giving nothing when
 * either step fails.
 */
#include "ImageToPng.h"

#include <QBuffer>
#include <QImage>
#include <QString>

std::optional<std::string> ImageFileToPng(const std::string& path)
{
    QImage image;
    if (!image.load(QString::fromStdString(path)) || image.isNull())
        return std::nullopt;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return std::nullopt;
    return std::string(bytes.constData(), std::size_t(bytes.size()));
}
