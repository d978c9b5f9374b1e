#pragma once
#include <QByteArray>
#include <QString>
#include <deque>
#include <functional>
#include <map>

// Lines a full or read-only disk refused, kept in memory in order per file
// and written before anything newer for that file once it takes writes
// again. One owner thread (the day record's io queue). Bounded: past the
// limit further lines are dropped and counted, and that is logged.
class AppendBacklog {
 public:
  static constexpr qsizetype limitBytes = 8 * 1024 * 1024;

  // Appends one encoded line (without its newline); when lines wait for the
  // same file it joins them. False when it was not written now (it then
  // waits, or was dropped past the limit).
  bool append(const QString& path, const QByteArray& line);
  // Tries every waiting file again; true when nothing waits any more.
  bool retry();
  // Drops the waiting lines the test picks (a forget reaches them too).
  void dropWhere(const std::function<bool(const QByteArray& line)>& gone);
  void clear() { dropWhere([](const QByteArray&) { return true; }); }
  bool empty() const { return waiting_.empty(); }
  // An outage: from the first line the disk refused while nothing waited to
  // the write that leaves nothing waiting. Lines a forget drops end none.
  // Called on the owner thread.
  std::function<void(const QString& path, const QString& reason)> onRefused;
  std::function<void(qint64 written, qint64 lost)> onWrittenAgain;
  bool waits(const QString& path) const { return waiting_.count(path) > 0; }
  qsizetype waitingLines() const;

 private:
  struct File {
    std::deque<QByteArray> lines;
    qint64 written = 0;  // since the file first refused
  };
  // Writes what waits for the file, oldest first; false when some still waits.
  bool drain(const QString& path, File& file);
  void keep(const QString& path, const QByteArray& line, int error);

  void endOutage();

  std::map<QString, File> waiting_;
  qsizetype bytes_ = 0;
  qint64 dropped_ = 0;
  bool outage_ = false;
  qint64 outageWritten_ = 0;
  qint64 outageLost_ = 0;
};
