#pragma once
#include <QByteArray>
#include <QString>
#include <optional>

// File conventions of the record: private folders (0700) and files (0600),
// whole documents replaced atomically.
namespace Files {
// Creates the folder and its missing parents; new folders are 0700.
bool ensurePrivateDir(const QString& dir);
// How far an atomic write goes before it answers.
enum class Durability {
  // The file and then its folder are flushed to the disk.
  synced,
  // Every write and the close are checked, but nothing is forced to the
  // disk: for derived files rewritten every few seconds (the live state, the
  // live Markdown), where a flush each time costs more than a power cut could.
  cached,
};
// Writes to a temporary file (0600) in the same folder, flushes it to the
// disk, renames it over the target and flushes the folder, so a reader never
// sees half a document. False when any step failed: the old document is then
// as it was and no temporary file is left (errno tells why).
bool writeAtomically(const QString& path, const QByteArray& bytes, Durability durability = Durability::synced);
// Writes every byte to the descriptor, retrying after interruptions and
// partial writes; false when the descriptor refuses.
bool writeAll(int fd, const char* data, qsizetype size);
// The whole file, or nothing when it cannot be read.
std::optional<QByteArray> read(const QString& path);
}  // namespace Files
