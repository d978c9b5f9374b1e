/*
 * Encodes Qt JSON values as compact bytes by hand. appendObject and appendValue call each other
 * down through nested objects and arrays. number writes whole values without a fraction and other
 * finite values in their shortest exact form, and string reuses Qt's escaping, then also escapes
 * "/". encode writes an object's keys in QJsonObject order, while encodeInOrder keeps the caller's
 * field order and leaves out undefined values.
 */
#include "dayrecord/PlatformJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <charconv>
#include <cmath>

namespace {
// Declared ahead because appendObject and appendValue call each other.
void appendValue(QByteArray& out, const QJsonValue& v);

void appendObject(QByteArray& out, const QJsonObject& object) {
  out.append('{');
  bool first = true;
  for (auto it = object.constBegin(); it != object.constEnd(); ++it) {  // keys come sorted
    if (!first) out.append(',');
    first = false;
    out.append(PlatformJson::string(it.key()));
    out.append(':');
    appendValue(out, it.value());
  }
  out.append('}');
}

void appendValue(QByteArray& out, const QJsonValue& v) {
  switch (v.type()) {
    case QJsonValue::Null: out.append("null"); break;
    case QJsonValue::Bool: out.append(v.toBool() ? "true" : "false"); break;
    case QJsonValue::Double: out.append(PlatformJson::number(v.toDouble())); break;
    case QJsonValue::String: out.append(PlatformJson::string(v.toString())); break;
    case QJsonValue::Object: appendObject(out, v.toObject()); break;
    case QJsonValue::Array: {
      out.append('[');
      const QJsonArray array = v.toArray();
      for (qsizetype i = 0; i < array.size(); ++i) {
        if (i) out.append(',');
        appendValue(out, array.at(i));
      }
      out.append(']');
      break;
    }
    case QJsonValue::Undefined: out.append("null"); break;
  }
}
}  // namespace

namespace PlatformJson {
QByteArray number(double value) {
  if (!std::isfinite(value)) return QByteArrayLiteral("null");
  // Non-finite values become null. Integral values below 2^53 print as integers, so 1500.0 gives
  // "1500"; larger or fractional values go to to_chars, so 1.5 gives "1.5".
  if (value == std::floor(value) && std::fabs(value) < 9007199254740992.0)
    return QByteArray::number(static_cast<qint64>(value));
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);  // shortest form that reads back exactly
  return QByteArray(buf, static_cast<qsizetype>(r.ptr - buf));
}

QByteArray string(const QString& text) {
  // Wrapping the text in a one-element array lets Qt quote and escape it. The compact form is
  // ["text"], and cutting the first and last byte leaves "text" with its quotes.
  QByteArray quoted = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
  quoted = quoted.mid(1, quoted.size() - 2);  // drop the array's brackets
  return quoted.replace("/", "\\/");
}

QByteArray encode(const QJsonObject& object) {
  QByteArray out;
  appendObject(out, object);
  return out;
}

QByteArray encodeInOrder(const std::vector<std::pair<QString, QJsonValue>>& fields) {
  QByteArray out("{");
  for (const auto& [key, value] : fields) {
    if (value.isUndefined()) continue;
    // A size above 1 means a field already follows the opening brace, so a comma is needed.
    if (out.size() > 1) out.append(',');
    out.append(string(key));
    out.append(':');
    appendValue(out, value);
  }
  out.append('}');
  return out;
}
}  // namespace PlatformJson
