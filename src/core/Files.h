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
// as it was and no temporary file is left (errno tells why). A link is
// written through (the document it names is replaced), except a link in a
// folder other users can write to (world-writable or sticky, like /tmp):
// anyone could have planted it, so that write is refused (ELOOP).
bool writeAtomically(const QString& path, const QByteArray& bytes, Durability durability = Durability::synced);
// Whether `name` is a temporary file `writeAtomically` makes: ".<name>.XXXXXX".
bool isAtomicLeftover(const QString& name);
// Removes the writer's temporary files in `dir` last changed before
// `olderThan` (seconds since 1970): what a crash between the write and the
// rename left behind. Answers how many went.
int removeAtomicLeftovers(const QString& dir, double olderThan);
// Removing and moving inside a folder never follows a link out of it: a
// planted link must cost the link, never what it points to.
// Removes the entry at `path` itself: a file or link is unlinked, a folder
// is emptied and removed without following any link below it. True when
// nothing is left at the path.
bool removeTree(const QString& path);
// Whether the folder holding `path`, every link resolved, is `root`
// (resolved) or lies below it. The entry itself is not resolved: removing
// or renaming a link acts on the link.
bool within(const QString& root, const QString& path);
// `removeTree(path)` when `within(root, path)`; a path whose folder leads out
// of the root is left alone, logged, and answers false.
bool removeInside(const QString& root, const QString& path);
// `dir` as a real folder of its own (made 0700 when missing): a link standing
// in its place is removed first. False when anything else stands there.
bool ensureRealDir(const QString& dir);
// Writes every byte to the descriptor, retrying after interruptions and
// partial writes; false when the descriptor refuses.
bool writeAll(int fd, const char* data, qsizetype size);
// The whole file, or nothing when it cannot be read.
std::optional<QByteArray> read(const QString& path);
}  // namespace Files
