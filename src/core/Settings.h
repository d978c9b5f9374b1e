#pragma once
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

// The per-user settings store: one JSON document per suite, written
// atomically after each change. Typed reads follow the conventions: a missing
// Boolean reads as off unless the reader gives a default.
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

 private:
  void saveLocked();
  QString path_;
  mutable std::mutex lock_;
  QJsonObject values_;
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
