#pragma once
#include <QByteArray>
#include <QString>
#include <optional>

// File conventions of the record: private folders (0700) and files (0600),
// whole documents replaced atomically.
namespace Files {
// Creates the folder and its missing parents; new folders are 0700.
bool ensurePrivateDir(const QString& dir);
// Writes to a temporary file in the same folder, then renames it over the
// target, so a reader never sees half a document. The file is 0600.
bool writeAtomically(const QString& path, const QByteArray& bytes);
// Writes every byte to the descriptor, retrying after interruptions and
// partial writes; false when the descriptor refuses.
bool writeAll(int fd, const char* data, qsizetype size);
// The whole file, or nothing when it cannot be read.
std::optional<QByteArray> read(const QString& path);
}  // namespace Files
