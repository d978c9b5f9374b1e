/*
 * Runs the engine's Python scripts through EngineRunner, with a time limit and the context's child
 * group, and turns the local notes script's reply into checked notes. localNotes sends the
 * numbered lines and the reference as one JSON request. It accepts the notes only when the reply's
 * "ok" is exactly true and "notes" is an object, and every citation is then checked against the
 * numbered range.
 */
#include "docs/DocScripts.h"

#include "core/EngineRunner.h"
#include "core/Json.h"
#include "core/Log.h"
#include "docs/DocContext.h"
#include "docs/DocFile.h"

#include <QJsonArray>
#include <cmath>

namespace ConversationDocs {
namespace {
EngineAnswer runScript(const QString& engine, const QString& script, const QStringList& args, QByteArray input,
                       double timeLimit) {
  EngineRun job;
  job.script = script;
  job.args = args;
  job.input = std::move(input);
  job.timeLimit = timeLimit;
  // The run blocks this thread until the script answers or its time limit passes.
  return EngineRunner([engine] { return engine; }, timeLimit, context().children).runNow(job);
}

// Each object of the list with its "line" kept only when it cites a
// numbered line; a value that is no list becomes an empty one.
QJsonArray cited(const QJsonValue& list, int first, int last,
                 const std::function<void(QJsonObject&)>& inner = {}) {
  QJsonArray out;
  for (const QJsonValue& item : list.toArray()) {
    // Items that are not objects are dropped, so the list can come back shorter.
    if (!item.isObject()) continue;
    QJsonObject object = item.toObject();
    // When inner is given, the object's own "line" is left as it was and only what inner checks
    // changes; sections use this so that their bullets are cited.
    if (inner) inner(object);
    else object.insert(QStringLiteral("line"), lineOf(object.value(QStringLiteral("line")), first, last));
    out.append(object);
  }
  return out;
}

QJsonObject normalised(QJsonObject notes, int first, int last) {
  notes.insert(QStringLiteral("sections"),
               cited(notes.value(QStringLiteral("sections")), first, last, [first, last](QJsonObject& section) {
                 section.insert(QStringLiteral("bullets"), cited(section.value(QStringLiteral("bullets")), first, last));
               }));
  notes.insert(QStringLiteral("next_steps"), cited(notes.value(QStringLiteral("next_steps")), first, last));
  return notes;
}

QString wholeSeconds(const QJsonValue& value) {
  const double seconds = value.toDouble();
  // Anything but a whole number within ±9e15 logs as "0"; that bound is below 2^53, where doubles
  // still hold every integer exactly. The value only feeds the log line.
  if (!value.isDouble() || seconds != std::trunc(seconds) || std::fabs(seconds) > 9e15) return QStringLiteral("0");
  return QString::number(static_cast<qint64>(seconds));
}
}  // namespace

std::optional<LocalNotes> localNotes(const QString& engine, const QStringList& numbered, int first, int last,
                                     const QString& reference, double timeLimit) {
  // The variable only has to be present, even if empty, to send notes to the on-device model.
  if (numbered.isEmpty() || qEnvironmentVariableIsSet("QUILLON_APPLE_NOTES")) return std::nullopt;
  const QJsonObject request{{QStringLiteral("numbered"), QJsonArray::fromStringList(numbered)},
                            {QStringLiteral("reference"), reference}};
  const EngineAnswer answer =
      runScript(engine, QStringLiteral("local_notes.py"), {}, Json::encode(request), timeLimit);
  if (!answer.object) return std::nullopt;
  const QJsonObject& reply = *answer.object;
  const QJsonValue model = reply.value(QStringLiteral("model"));
  const QJsonValue notes = reply.value(QStringLiteral("notes"));
  // A string "true" or the number 1 does not count as ok.
  if (reply.value(QStringLiteral("ok")) == QJsonValue(true) && notes.isObject()) {
    NSLog("Quillon: notes written by %@ in %@ s", model.isString() ? model.toString() : QStringLiteral("the local model"),
          wholeSeconds(reply.value(QStringLiteral("seconds"))));
    return LocalNotes{normalised(notes.toObject(), first, last),
                      model.isString() ? model.toString() : QStringLiteral("Local model")};
  }
  const QJsonValue why = reply.value(QStringLiteral("why"));
  NSLog("Quillon: local notes not used (%@); Apple's model writes them",
        why.isString() ? why.toString() : QStringLiteral("no reason"));
  return std::nullopt;
}

QJsonObject python(const QString& engine, const QStringList& args, double timeLimit) {
  // The engine takes its mode from args alone; no standard input is sent.
  return runScript(engine, QStringLiteral("conversation_doc.py"), args, {}, timeLimit).orEmpty();
}
}  // namespace ConversationDocs
