#include "core/Settings.h"

#include "core/Bundle.h"
#include "core/Files.h"
#include "core/Json.h"
#include "core/Log.h"

#include <cmath>

namespace {
// The leading integer of a text, as the platform's integer reading of a string.
qint64 leadingInteger(const QString& s) {
  const QString t = s.trimmed();
  qsizetype end = 0;
  if (end < t.size() && (t[end] == QLatin1Char('-') || t[end] == QLatin1Char('+'))) ++end;
  while (end < t.size() && t[end].isDigit()) ++end;
  bool ok = false;
  const qint64 v = t.left(end).toLongLong(&ok);
  return ok ? v : 0;
}

// A text reads as true when it starts with Y, y, T, t or a digit 1-9.
bool textTruth(const QString& s) {
  const QString t = s.trimmed();
  if (t.isEmpty()) return false;
  const QChar c = t.front();
  return c == QLatin1Char('Y') || c == QLatin1Char('y') || c == QLatin1Char('T') || c == QLatin1Char('t') ||
         (c >= QLatin1Char('1') && c <= QLatin1Char('9'));
}
}  // namespace

UserDefaults::UserDefaults(QString filePath) : path_(std::move(filePath)) {
  if (auto bytes = Files::read(path_)) {
    if (auto obj = Json::decodeObject(*bytes)) values_ = *obj;
    else NSLog("Quillon: settings: %@ could not be read; starting from defaults", path_);
  }
}

bool UserDefaults::contains(const QString& key) const {
  std::lock_guard<std::mutex> guard(lock_);
  return values_.contains(key);
}

std::optional<QJsonValue> UserDefaults::object(const QString& key) const {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = values_.constFind(key);
  if (it == values_.constEnd()) return std::nullopt;
  return *it;
}

bool UserDefaults::boolForKey(const QString& key) const {
  const auto v = object(key);
  if (!v) return false;
  if (v->isBool()) return v->toBool();
  if (v->isDouble()) return v->toDouble() != 0;
  if (v->isString()) return textTruth(v->toString());
  return false;
}

qint64 UserDefaults::integerForKey(const QString& key) const {
  const auto v = object(key);
  if (!v) return 0;
  if (v->isBool()) return v->toBool() ? 1 : 0;
  if (v->isDouble()) return static_cast<qint64>(v->toDouble());
  if (v->isString()) return leadingInteger(v->toString());
  return 0;
}

double UserDefaults::doubleForKey(const QString& key) const {
  const auto v = object(key);
  if (!v) return 0;
  if (v->isBool()) return v->toBool() ? 1 : 0;
  if (v->isDouble()) return v->toDouble();
  if (v->isString()) return v->toString().trimmed().toDouble();
  return 0;
}

std::optional<QString> UserDefaults::stringForKey(const QString& key) const {
  const auto v = object(key);
  if (!v) return std::nullopt;
  if (v->isString()) return v->toString();
  if (v->isDouble()) return QString::number(v->toDouble(), 'g', 17);
  return std::nullopt;
}

std::optional<bool> UserDefaults::storedBool(const QString& key) const {
  const auto v = object(key);
  if (!v || !v->isBool()) return std::nullopt;
  return v->toBool();
}

std::optional<qint64> UserDefaults::storedInteger(const QString& key) const {
  const auto v = object(key);
  if (!v || !v->isDouble()) return std::nullopt;
  const double d = v->toDouble();
  if (d != std::floor(d) || std::isinf(d)) return std::nullopt;
  return static_cast<qint64>(d);
}

void UserDefaults::set(const QString& key, const QJsonValue& value) {
  std::lock_guard<std::mutex> guard(lock_);
  if (value.isNull() || value.isUndefined()) values_.remove(key);
  else values_.insert(key, value);
  saveLocked();
}

void UserDefaults::remove(const QString& key) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!values_.contains(key)) return;
  values_.remove(key);
  saveLocked();
}

QJsonObject UserDefaults::snapshot() const {
  std::lock_guard<std::mutex> guard(lock_);
  return values_;
}

void UserDefaults::saveLocked() {
  if (batchDepth_ > 0) {
    dirty_ = true;
    return;
  }
  dirty_ = false;
  if (!Files::writeAtomically(path_, Json::encodePretty(values_)))
    NSLog("Quillon: settings: could not write %@", path_);
}

UserDefaults::Batch::Batch(UserDefaults& d) : d_(d) {
  std::lock_guard<std::mutex> guard(d_.lock_);
  ++d_.batchDepth_;
}

UserDefaults::Batch::~Batch() {
  std::lock_guard<std::mutex> guard(d_.lock_);
  if (--d_.batchDepth_ == 0 && d_.dirty_) d_.saveLocked();
}

SettingsStore::SettingsStore(QString folder) : folder_(std::move(folder)) {}

UserDefaults& SettingsStore::standard() { return suite(Bundle::id()); }

UserDefaults& SettingsStore::suite(const QString& name) {
  std::lock_guard<std::mutex> guard(lock_);
  auto& slot = suites_[name];
  if (!slot) {
    // A suite name is a file name here; keep it to one path component.
    QString safe = name;
    safe.replace(QLatin1Char('/'), QLatin1Char('_'));
    if (safe.startsWith(QLatin1Char('.'))) safe.prepend(QLatin1Char('_'));
    slot = std::make_unique<UserDefaults>(folder_ + QLatin1Char('/') + safe + QStringLiteral(".json"));
  }
  return *slot;
}
