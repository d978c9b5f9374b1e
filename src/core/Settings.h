#pragma once
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

// The per-user settings store: one JSON document per suite, written
// atomically after each change. Typed reads follow the conventions: a missing
// Boolean reads as off unless the reader gives a default.
//
// The file is the owner's too. A file that does not parse is never written
// over: it is kept aside (renamed with a time stamp), every member that can
// still be read is taken, and the store goes on from there. A file changed on
// disk while the application runs (a hand edit) is read again before the next
// write, and only the keys this process changed since are written over it.
class UserDefaults {
 public:
  explicit UserDefaults(QString filePath);

  bool contains(const QString& key) const;
  std::optional<QJsonValue> object(const QString& key) const;

  // Lenient readings of whatever is stored.
  bool boolForKey(const QString& key) const;                  // absent → false
  qint64 integerForKey(const QString& key) const;             // absent or unreadable → 0
  double doubleForKey(const QString& key) const;              // absent or unreadable → 0
  std::optional<QString> stringForKey(const QString& key) const;  // texts and numbers

  // Strict readings: only a value of that kind counts.
  std::optional<bool> storedBool(const QString& key) const;
  std::optional<qint64> storedInteger(const QString& key) const;
  bool boolForKey(const QString& key, bool whenAbsent) const { return storedBool(key).value_or(whenAbsent); }

  void set(const QString& key, const QJsonValue& value);
  void set(const QString& key, bool value) { set(key, QJsonValue(value)); }
  void set(const QString& key, int value) { set(key, QJsonValue(value)); }
  void set(const QString& key, qint64 value) { set(key, QJsonValue(value)); }
  void set(const QString& key, double value) { set(key, QJsonValue(value)); }
  void set(const QString& key, const QString& value) { set(key, QJsonValue(value)); }
  void set(const QString& key, const char* value) { set(key, QJsonValue(QString::fromUtf8(value))); }
  void remove(const QString& key);

  // Holds writes until the outermost batch ends, so `persist` writes once.
  class Batch {
   public:
    explicit Batch(UserDefaults& d);
    ~Batch();
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

   private:
    UserDefaults& d_;
  };

  const QString& filePath() const { return path_; }
  QJsonObject snapshot() const;

  // Takes in a change made on disk by someone else. True when values came in
  // from outside since the last call (also those taken in before a write).
  bool refreshFromDisk();
  // The name an unreadable file was kept aside under; answered once.
  std::optional<QString> takeKeptAside();

 private:
  struct Stamp {
    bool exists = false;
    qint64 size = -1;
    qint64 mtimeNs = -1;
    quint64 inode = 0;
    bool operator==(const Stamp&) const = default;
  };
  Stamp stampNow() const;
  QJsonObject readFileLocked();
  void mergeFromDiskLocked();
  void saveLocked();
  void writeLocked();
  QString path_;
  mutable std::mutex lock_;
  QJsonObject values_;
  std::set<QString> changed_;  // keys set or removed here since the file was last read or written
  Stamp stamp_;                 // the file as it was then
  bool outsideChange_ = false;
  bool rewrite_ = false;  // the file was kept aside: write what was read back
  std::optional<QString> keptAside_;
  int batchDepth_ = 0;
  bool dirty_ = false;
};

// The standard suite (named by the bundle identifier) and any named suites,
// all under one folder.
class SettingsStore {
 public:
  explicit SettingsStore(QString folder);
  UserDefaults& standard();
  UserDefaults& suite(const QString& name);
  const QString& folder() const { return folder_; }

 private:
  QString folder_;
  std::mutex lock_;
  std::map<QString, std::unique_ptr<UserDefaults>> suites_;
};
