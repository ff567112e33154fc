#pragma once
// File names between the file system's bytes and the text Qt shows and hands over.
#include <QString>

#include <string>

class QMimeData;

QString FromLocalPath(const std::string& path);
// The file system's bytes of a path that Qt shows as text. Names that are not valid in
// the locale's encoding do not survive the trip through text, so a part that does not
// come back exactly is looked up among the entries of its folder by the text it shows.
std::string ToLocalPath(const QString& path);
// The first local file a drop names, or "". Its URL carries the name's bytes
// percent-encoded, which QUrl turns into text (losing the bytes that are no UTF-8), so the
// URL list is read as it came where it can be.
std::string DroppedFileName(const QMimeData& data);
