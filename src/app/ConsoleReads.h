#pragma once
#include "app/AppState.h"
#include "app/RecentRecordings.h"
#include "core/Clock.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

// A recent recording as the console and the menu list it: "name", "path",
// "when", "meta", "kept", "title", "who".
using RecentRow = QMap<QString, QString>;

// The console's costly reads behind small caches on the monotonic clock
// (kept in the delegate's console caches): the slow reads (recent
// recordings, permissions, the account) for 5 s, the account alone for
// 10 s. Main thread only.
class ConsoleReads {
 public:
  struct Hooks {
    std::function<QString()> outputDir;
    std::function<bool()> screenRecordingGranted;
    std::function<QString()> micAuth;  // "granted", "ask" or "denied"
    std::function<bool()> signedIn;
    std::function<QString()> email;
    std::function<QString()> accountError;
    std::function<bool()> lightRecorderActive;
    std::function<int()> rememberWaiting;
  };
  static constexpr double slowReadTTL = 5.0;
  static constexpr double accountReadTTL = 10.0;
  static constexpr int recentCount = 12;

  ConsoleReads(const Clock& clock, QString home, ConsoleCaches& caches, Hooks hooks);

  std::vector<RecentRow> recent() const;
  QJsonObject currentSlowReads(bool fresh);
  QJsonObject currentAccountReads();
  QJsonObject accountStateForUI() const;
  void invalidateAccountReads() { caches_.accountReads.reset(); }

  QString displayDir() const { return displayPath(hooks_.outputDir()); }
  QString displayPath(const QString& path) const;
  QString diskFreeHuman() const;
  QString lightRecorderStatus() const;

  int slowReadCount() const { return slowReadCount_; }
  int folderListings() const { return recordings_.listings(); }
  int accountReadCount() const { return accountReadCount_; }

  // Pure pieces, for the tables of the tests.
  static QString sizeText(qint64 bytes);
  static QString freeText(qint64 bytes);
  static QString stampText(const QDateTime& when);
  static QString lightRecorderText(bool active, int waiting);

 private:
  const Clock& clock_;
  QString home_;
  ConsoleCaches& caches_;
  Hooks hooks_;
  mutable RecentRecordings recordings_;
  int slowReadCount_ = 0;
  int accountReadCount_ = 0;
};
