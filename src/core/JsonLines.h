#pragma once
#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <functional>
#include <vector>

// JSON-lines files: appended one object per line, read back skipping any line
// that does not decode. A missing file reads as empty.
namespace JsonLines {
// Appends one line. Calls for the same file are serialised; the folder and the
// file (0600) are created on demand. When the file ends in a torn line (a crash
// mid-write) a newline is written first, so the new line never glues onto it.
bool append(const QString& path, const QJsonObject& object);
// Appends already-encoded lines (each without its newline) in one write. All
// or nothing: a write the disk refused part of is cut off again, and false
// comes back with errno telling why.
bool appendEncoded(const QString& path, const std::vector<QByteArray>& lines);

std::vector<QJsonObject> read(const QString& path);
// Visits each decodable object in file order; return false to stop.
void forEach(const QString& path, const std::function<bool(const QJsonObject&)>& visit);
// Splits bytes into decodable objects (used by readers of already-read bytes).
std::vector<QJsonObject> parse(const QByteArray& bytes);
}  // namespace JsonLines
