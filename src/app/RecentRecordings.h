#pragma once
#include <QHash>
#include <QString>
#include <optional>
#include <set>
#include <vector>

// The newest recordings (".aac" files) of the recordings folder and of its
// "Saved" folder, as the console lists them every second. A year of segments
// is tens of thousands of files, so the list is kept up to date instead of
// read afresh: a folder is read again only when its entries changed (its
// modification time), and then only new names are looked at; otherwise only
// the files already on top are looked at again (the live segment grows).
// Main thread only.
class RecentRecordings {
 public:
  struct File {
    QString path;
    QString name;
    double modified = 0;  // seconds since 1970
    qint64 size = 0;
    bool kept = false;  // in "Saved"
  };

  // The newest `count` of both folders of `root`, newest first.
  std::vector<File> newest(const QString& root, int count);
  // Folder readings so far (a bench and a test watch this stay flat).
  int listings() const { return listings_; }

 private:
  struct Entry {
    double modified;
    qint64 size;
    unsigned seen = 0;  // the reading of the folder that last saw it
  };
  // Newest first; at the same time by name.
  struct Newer {
    bool operator()(const std::pair<double, QString>& a, const std::pair<double, QString>& b) const {
      return a.first != b.first ? a.first > b.first : a.second < b.second;
    }
  };
  struct Folder {
    QString dir;
    bool kept = false;
    std::optional<std::pair<qint64, quint64>> stamp;  // the folder's mtime (ns) and inode when last read
    QHash<QString, Entry> entries;
    unsigned readings = 0;
    std::set<std::pair<double, QString>, Newer> order;
  };
  void open(Folder& folder, const QString& dir, bool kept);
  void sync(Folder& folder);
  void restatTop(Folder& folder, int count);
  void put(Folder& folder, const QString& name, std::optional<Entry> entry);

  QString root_;
  Folder main_, saved_;
  int listings_ = 0;
};
