/*
 * Converts file names between bytes and Qt text, taking care of names that text cannot carry
 * exactly. ToLocalPath tries the plain encoding first and walks the folders part by part only when
 * that does not come back unchanged. DroppedFileName prefers the raw URL list and falls back on
 * QUrl and ToLocalPath.
 */
#include "LocalPaths.h"

#include <QFile>
#include <QMimeData>
#include <QUrl>

#include <filesystem>

QString FromLocalPath(const std::string& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path));
}

std::string ToLocalPath(const QString& path)
{
    const std::string direct = QFile::encodeName(path).toStdString();
    // U+FFFD is what undecodable bytes turn into, so a path containing it is looked up even if it
    // survives the round trip.
    if (QFile::decodeName(QByteArray::fromStdString(direct)) == path &&
        !path.contains(QChar(0xFFFD)))
        return direct;
    std::string resolved = path.startsWith(QLatin1Char('/')) ? "/" : "";
    for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        std::string bytes = QFile::encodeName(part).toStdString();
        std::error_code ec;
        if (!std::filesystem::exists(std::filesystem::path(resolved + bytes), ec)) {
            std::string match;
            int matches = 0;
            const std::filesystem::path folder = resolved.empty() ? "." : resolved;
            for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
                const std::string name = entry.path().filename().string();
                if (FromLocalPath(name) == part) {
                    match = name;
                    ++matches;
                }
            }
            // When two names show the same text the choice would be a guess, so the plain encoding
            // is kept.
            if (matches == 1)
                bytes = match;
        }
        if (!resolved.empty() && resolved.back() != '/')
            resolved += '/';
        resolved += bytes;
    }
    return resolved;
}

std::string DroppedFileName(const QMimeData& data)
{
    const QByteArray list = data.data(QStringLiteral("text/uri-list"));
    for (const QByteArray& raw : list.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const QUrl url = QUrl::fromEncoded(line);
        if (!url.isLocalFile())
            break;
        // The path starts at the first '/' after "file://" and the host.
        const qsizetype path = line.indexOf('/', line.indexOf("://") + 3);
        if (path >= 0)
            return QByteArray::fromPercentEncoding(line.mid(path)).toStdString();
        break;
    }
    const QList<QUrl> urls = data.urls();
    if (urls.isEmpty() || !urls.first().isLocalFile())
        return {};
    return ToLocalPath(urls.first().toLocalFile());
}
