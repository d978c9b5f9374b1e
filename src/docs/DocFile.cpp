/*
 * Names, reads and writes a conversation's JSON document, and turns the engine's plan answer and
 * the stored polish fields into typed values. Readers fall back instead of failing: a value of the
 * wrong type becomes the field's default, a bad citation becomes null, and a malformed polish map
 * or refused list reads as empty. save() stamps the document and writes it whole, after first
 * moving aside any file there that it cannot parse.
 */
#include "docs/DocFile.h"

#include "core/Files.h"
#include "core/Json.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cmath>
#include <cstdio>
#include <limits>

namespace ConversationDocs {
namespace {
std::optional<int> integer(const QJsonValue& value) {
  if (!value.isDouble()) return std::nullopt;
  const double d = value.toDouble();
  // A fractional value such as 2.5, or one beyond int's range, is not an integer. The range check
  // comes before the cast because the cast is undefined for out-of-range values.
  if (d != std::trunc(d) || d < std::numeric_limits<int>::min() || d > std::numeric_limits<int>::max())
    return std::nullopt;
  return static_cast<int>(d);
}

// The document's other writer is the engine: a file of its that we cannot
// read is put aside rather than replaced, so its notes can be recovered.
void setAsideIfDamaged(const QString& path) {
  // A missing path, or a folder, has nothing to keep.
  if (!QFileInfo(path).isFile()) return;
  const auto bytes = Files::read(path);
  if (bytes && Json::decodeObject(*bytes)) return;
  // The damaged file is renamed, not copied, so the atomic write that follows puts the new
  // document at the path.
  std::rename(QFile::encodeName(path).constData(), QFile::encodeName(path + QStringLiteral(".bad")).constData());
}
}  // namespace

QString key(const QString& day, double start) {
  // The start is truncated toward zero before the cast, so 1234.9 gives "…-1234".
  return QStringLiteral("conv-") + day + QLatin1Char('-') + QString::number(static_cast<qint64>(std::trunc(start)));
}

std::optional<double> startOf(const QString& key) {
  // Only the text after the last dash counts, so "conv-<day>-1234" gives 1234.
  const qsizetype dash = key.lastIndexOf(QLatin1Char('-'));
  if (dash < 0) return std::nullopt;
  bool ok = false;
  const double start = key.mid(dash + 1).toDouble(&ok);
  if (!ok || !std::isfinite(start)) return std::nullopt;
  return start;
}

bool isKey(const QString& key) {
  // The pattern is anchored at both ends and allows only digits, so a key cannot carry a slash or
  // dots into docPath.
  static const QRegularExpression pattern(QStringLiteral("\\Aconv-\\d{4}-\\d{2}-\\d{2}-\\d+\\z"));
  return pattern.match(key).hasMatch();
}

QString docPath(const QString& root, const QString& key) {
  return root + QStringLiteral("/Transcripts/Docs/") + key + QStringLiteral(".json");
}

QJsonObject read(const QString& path) {
  const auto bytes = Files::read(path);
  if (!bytes) return {};
  return Json::decodeObject(*bytes).value_or(QJsonObject());
}

bool save(const QString& path, const QString& key, QJsonObject& doc, double now) {
  doc.insert(QStringLiteral("key"), key);
  doc.insert(QStringLiteral("built"), now);
  if (!doc.contains(QStringLiteral("model"))) doc.insert(QStringLiteral("model"), QString::fromLatin1(onDeviceModel));
  const QByteArray bytes = Json::encode(doc);
  // This check comes before the folder or the old file is touched, so a failed encoding leaves the
  // disk unchanged. The fields set above still stay in doc.
  if (bytes.isEmpty()) return false;
  Files::ensurePrivateDir(QFileInfo(path).absolutePath());
  setAsideIfDamaged(path);
  Files::writeAtomically(path, bytes);
  return true;
}

QJsonValue lineOf(const QJsonValue& value, int first, int last) {
  const auto line = integer(value);
  // When last is below first, only first itself is accepted: with first 10 and last 5, only 10
  // passes.
  if (line && *line >= first && *line <= std::max(first, last)) return *line;
  return QJsonValue::Null;
}

Plan Plan::of(const QJsonObject& answer) {
  auto flag = [&answer](const char* name) {
    const QJsonValue v = answer.value(QLatin1String(name));
    return v.isBool() && v.toBool();
  };
  auto text = [&answer](const char* name) -> std::optional<QString> {
    const QJsonValue v = answer.value(QLatin1String(name));
    return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
  };
  auto number = [&answer](const char* name) {
    const QJsonValue v = answer.value(QLatin1String(name));
    return v.isDouble() ? v.toDouble() : 0.0;
  };
  Plan plan;
  plan.ok = flag("ok");
  plan.docsPath = text("docs_path");
  plan.kept = flag("kept");
  // Entries that are not strings are dropped, so numbered can be shorter than the engine's list.
  for (const QJsonValue& line : answer.value(QStringLiteral("numbered")).toArray())
    if (line.isString()) plan.numbered << line.toString();
  plan.notesNeeded = flag("notes_needed");
  plan.firstLine = integer(answer.value(QStringLiteral("first_line"))).value_or(0);
  plan.lastLine = integer(answer.value(QStringLiteral("last_line"))).value_or(0);
  plan.from = number("from");
  plan.to = number("to");
  plan.reference = text("reference").value_or(QString());
  plan.upgrade = flag("upgrade");
  plan.textHash = text("text_hash");
  for (const QJsonValue& item : answer.value(QStringLiteral("polish_todo")).toArray()) {
    const QJsonValue hash = item.toObject().value(QStringLiteral("hash"));
    const QJsonValue said = item.toObject().value(QStringLiteral("text"));
    if (hash.isString() && said.isString()) plan.polishTodo.push_back(PolishItem{hash.toString(), said.toString()});
    else plan.polishTodo.push_back(std::nullopt);
  }
  return plan;
}

void putNotes(QJsonObject& doc, const QJsonObject& notes, const QString& model, const Plan& plan) {
  doc.insert(QStringLiteral("notes"), notes);
  if (plan.textHash) doc.insert(QStringLiteral("notes_hash"), *plan.textHash);
  else doc.remove(QStringLiteral("notes_hash"));
  doc.insert(QStringLiteral("model"), model);
}

PolishState PolishState::of(const QJsonObject& doc) {
  PolishState state;
  const QJsonValue polish = doc.value(QStringLiteral("polish"));
  if (polish.isObject()) {
    const QJsonObject object = polish.toObject();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
      // One value that is not a string empties the whole map, not just that entry.
      if (!it.value().isString()) {
        state.polish.clear();
        break;
      }
      state.polish.insert(it.key(), it.value().toString());
    }
  }
  const QJsonValue refused = doc.value(QStringLiteral("polish_refused"));
  for (const QJsonValue& hash : refused.toArray()) {
    if (!hash.isString()) {
      state.refused.clear();
      break;
    }
    state.refused << hash.toString();
  }
  return state;
}

void PolishState::putInto(QJsonObject& doc) const {
  QJsonObject polishObject;
  for (auto it = polish.constBegin(); it != polish.constEnd(); ++it) polishObject.insert(it.key(), it.value());
  doc.insert(QStringLiteral("polish"), polishObject);
  // With 2,500 refused hashes, drop is 500 and the newest 2,000 are written; under the limit, drop
  // is 0.
  const qsizetype drop = std::max<qsizetype>(0, refused.size() - refusedKept);
  doc.insert(QStringLiteral("polish_refused"), QJsonArray::fromStringList(refused.mid(drop)));
}
}  // namespace ConversationDocs
