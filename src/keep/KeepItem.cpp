/*
 * Converts a KeepItem to and from the JSON object the keep queue stores. encode hands
 * PlatformJson::encodeInOrder the keys in the order of the fields and turns an empty optional into
 * an undefined value. fromJson checks the type of every key before it fills anything, and any
 * wrong type, a fractional or huge attempts count, or a non-text app gives no item at all.
 */
#include "keep/KeepItem.h"

#include "dayrecord/PlatformJson.h"

#include <QJsonArray>
#include <cmath>

namespace {
// An empty optional becomes an undefined value, the form used here for a key that has no value.
QJsonValue optional(const std::optional<QString>& v) { return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Undefined); }
QJsonValue optional(const std::optional<double>& v) { return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Undefined); }

// A key written as null is read the same as a missing one, so either form decodes to an empty
// optional.
bool absent(const QJsonValue& v) { return v.isUndefined() || v.isNull(); }
}  // namespace

QByteArray KeepItem::encode() const {
  return PlatformJson::encodeInOrder({{QStringLiteral("id"), id},
                                      {QStringLiteral("from"), from},
                                      {QStringLiteral("to"), to},
                                      {QStringLiteral("apps"), QJsonArray::fromStringList(apps)},
                                      {QStringLiteral("event"), optional(event)},
                                      {QStringLiteral("eventFrom"), optional(eventFrom)},
                                      {QStringLiteral("eventTo"), optional(eventTo)},
                                      {QStringLiteral("kind"), kind},
                                      {QStringLiteral("attempts"), attempts},
                                      {QStringLiteral("notBefore"), notBefore},
                                      {QStringLiteral("lastError"), optional(lastError)}});
}

std::optional<KeepItem> KeepItem::fromJson(const QJsonObject& o) {
  const QJsonValue id = o.value(QStringLiteral("id")), from = o.value(QStringLiteral("from")),
                   to = o.value(QStringLiteral("to")), apps = o.value(QStringLiteral("apps")),
                   kind = o.value(QStringLiteral("kind")), attempts = o.value(QStringLiteral("attempts")),
                   notBefore = o.value(QStringLiteral("notBefore")), event = o.value(QStringLiteral("event")),
                   eventFrom = o.value(QStringLiteral("eventFrom")), eventTo = o.value(QStringLiteral("eventTo")),
                   lastError = o.value(QStringLiteral("lastError"));
  // attempts must be a whole number within ±1e9 before the int cast below; 3.5 or 2e10 rejects the
  // item.
  if (!id.isString() || !from.isDouble() || !to.isDouble() || !apps.isArray() || !kind.isString() ||
      !attempts.isDouble() || attempts.toDouble() != std::floor(attempts.toDouble()) ||
      std::fabs(attempts.toDouble()) > 1e9 || !notBefore.isDouble())
    return std::nullopt;
  if ((!absent(event) && !event.isString()) || (!absent(eventFrom) && !eventFrom.isDouble()) ||
      (!absent(eventTo) && !eventTo.isDouble()) || (!absent(lastError) && !lastError.isString()))
    return std::nullopt;
  KeepItem item;
  item.id = id.toString();
  item.from = from.toDouble();
  item.to = to.toDouble();
  for (const QJsonValue& app : apps.toArray()) {
    // One app that is not text rejects the whole item rather than dropping that entry.
    if (!app.isString()) return std::nullopt;
    item.apps << app.toString();
  }
  if (event.isString()) item.event = event.toString();
  if (eventFrom.isDouble()) item.eventFrom = eventFrom.toDouble();
  if (eventTo.isDouble()) item.eventTo = eventTo.toDouble();
  item.kind = kind.toString();
  item.attempts = static_cast<int>(attempts.toDouble());
  item.notBefore = notBefore.toDouble();
  if (lastError.isString()) item.lastError = lastError.toString();
  return item;
}
