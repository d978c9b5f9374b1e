#pragma once
#include <QString>
#include <optional>

// A file's creation time and the move that never replaces, for passes that
// move files by their age and must never overwrite what a move finds there.
namespace Files {
// The file's creation time (statx), the entry itself and not a link's
// target; nothing where the file system keeps none.
std::optional<double> birthTime(const QString& path);
// Moves a file, never over an existing entry (renameat2 RENAME_NOREPLACE; a
// hard link and unlink where the file system lacks the flag). On failure
// `why` says what the system said.
bool renameNoReplace(const QString& from, const QString& to, QString* why = nullptr);
}  // namespace Files
