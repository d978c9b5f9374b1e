/*
 * Tracks, one audio-scene reading at a time, which apps are carrying a call, and stores each
 * stretch as a session. beat() loads the open sessions once after launch, passes the apps that
 * count through step(), appends closed sessions to a line-per-session file and rewrites the open
 * file at most every 30 s unless something closed. loadOpen() turns open sessions saved too long
 * ago into closed ones, and sessions() reads both files back for a time span. The in-memory map,
 * savedAt and emptySavedIn are the state that carries between beats.
 */
#include "calls/AppSessions.h"

#include "core/Files.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <optional>

namespace {
std::optional<AppSession> decode(const QJsonValue& v) {
  // A session needs a string bundle and numeric from and to; an entry missing any of them decodes
  // to nothing.
  if (!v.isObject()) return std::nullopt;
  const QJsonObject o = v.toObject();
  if (!o.value(QLatin1String("bundle")).isString() || !o.value(QLatin1String("from")).isDouble() ||
      !o.value(QLatin1String("to")).isDouble())
    return std::nullopt;
  return AppSession{o.value(QLatin1String("bundle")).toString(), o.value(QLatin1String("from")).toDouble(),
                    o.value(QLatin1String("to")).toDouble()};
}

std::optional<AppSession> decodeLine(const QByteArray& line) {
  QJsonParseError err;
  const QJsonDocument doc = QJsonDocument::fromJson(line, &err);
  if (err.error != QJsonParseError::NoError) return std::nullopt;
  // A line that parses but is not an object yields an empty object, which fails the field test in
  // decode().
  return decode(doc.object());
}

QJsonObject encode(const AppSession& s) {
  return {{QStringLiteral("bundle"), s.bundle}, {QStringLiteral("from"), s.from}, {QStringLiteral("to"), s.to}};
}

std::vector<QByteArray> lines(const QString& path) {
  std::vector<QByteArray> out;
  // An unreadable file becomes one empty piece after split and is skipped, so it gives no lines;
  // blank lines, including the trailing one, are dropped too.
  for (const QByteArray& l : Files::read(path).value_or(QByteArray()).split('\n'))
    if (!l.isEmpty()) out.push_back(l);
  return out;
}

// An unreadable or undecodable file is no sessions.
std::vector<AppSession> readOpen(const QString& path) {
  std::vector<AppSession> out;
  const std::optional<QByteArray> bytes = Files::read(path);
  if (!bytes) return out;
  const QJsonDocument doc = QJsonDocument::fromJson(*bytes);
  if (!doc.isArray()) return out;
  for (const QJsonValue& v : doc.array()) {
    const std::optional<AppSession> s = decode(v);
    if (!s) return {};  // the list decodes as a whole or not at all
    out.push_back(*s);
  }
  return out;
}

// Creates the folder that holds the file, not the file itself.
void ensureFolder(const QString& file) { Files::ensurePrivateDir(QFileInfo(file).path()); }
}  // namespace

QString AppSessions::closedPath(const QString& root) { return root + QStringLiteral("/Meetings/app-sessions.jsonl"); }
QString AppSessions::openPath(const QString& root) { return root + QStringLiteral("/Meetings/app-sessions-open.json"); }

bool AppSessions::counts(const AudioScene::Proc& p) {
  using namespace AudioScene;
  // A listen-only meeting (a webinar with the microphone idle) keeps its session.
  if (p.output && matches(p.bundle, meetingApps())) return true;
  // Otherwise only an app on the microphone counts, and only when its bundle is named and is in
  // none of the lists of listeners, dictation tools, non-call inputs or recorders.
  return p.input && !p.bundle.isEmpty() && !matches(p.bundle, backgroundListeners()) &&
         !matches(p.bundle, dictationApps()) && !matches(p.bundle, nonCallInputs()) &&
         !matches(p.bundle, recorders());
}

// The map is taken by value and handed back inside Step, so the caller's map is never changed in
// place.
AppSessions::Step AppSessions::step(Open open, const std::vector<QString>& inputs, double now) {
  for (const QString& bundle : inputs) {
    auto it = open.find(bundle);
    // A counted app already open has its end moved to this reading; a new one starts as a
    // zero-length session at now.
    if (it != open.end()) it->second.to = now;
    else open.emplace(bundle, AppSession{bundle, now, now});
  }
  Step out;
  for (auto it = open.begin(); it != open.end();) {
    const bool counted = std::find(inputs.begin(), inputs.end(), it->first) != inputs.end();
    // A closed session ends at its app's last counting reading.
    if (!counted && it->second.to < now - gap) {
      out.closed.push_back(it->second);
      it = open.erase(it);
    } else {
      ++it;
    }
  }
  out.open = std::move(open);
  return out;
}

void AppSessions::append(const std::vector<AppSession>& closed, const QString& root, double wallNow) {
  const QString path = closedPath(root);
  ensureFolder(path);
  QByteArray text;
  for (const QByteArray& line : lines(path)) {
    const std::optional<AppSession> s = decodeLine(line);
    // Lines that fail to decode are dropped on rewrite, and a line is kept only if its session
    // ended within the last 777600 s (nine days) of wallNow.
    if (s && s->to > wallNow - history) text += line + '\n';
  }
  for (const AppSession& s : closed) text += QJsonDocument(encode(s)).toJson(QJsonDocument::Compact) + '\n';
  // The whole file is rewritten in one atomic write, so a crash leaves either the old file or the
  // new one.
  Files::writeAtomically(path, text);
}

AppSessions::Open AppSessions::loadOpen(const QString& root, double now) {
  Open open;
  std::vector<AppSession> stale;
  for (const AppSession& s : readOpen(openPath(root))) {
    // Example: a session saved with to = 1000 and a relaunch at 1150: 1000 < 1150 - 120 = 1030, so
    // it is closed rather than continued.
    if (s.to < now - relaunchCarry) stale.push_back(s);
    else open[s.bundle] = s;
  }
  // A call that ended while the application was away still becomes a closed session.
  if (!stale.empty()) append(stale, root, now);
  return open;
}

void AppSessions::saveOpen(const Open& open, const QString& root) {
  const QString path = openPath(root);
  ensureFolder(path);
  QJsonArray all;
  // The map is keyed by bundle, so each app appears at most once in the saved array.
  for (const auto& [bundle, s] : open) all.append(encode(s));
  Files::writeAtomically(path, QJsonDocument(all).toJson(QJsonDocument::Compact));
}

AppSessions::Found AppSessions::sessions(const QString& root, double from, double to, double now) {
  Found found;
  for (const QByteArray& line : lines(closedPath(root))) {
    const std::optional<AppSession> s = decodeLine(line);
    // Both ends are inclusive: a session ending exactly at `from` or starting exactly at `to` is
    // returned.
    if (s && s->to >= from && s->from <= to) found.closed.push_back(*s);
  }
  // An open session is still running: only its start is tested against the span.
  for (const AppSession& s : readOpen(openPath(root)))
    if (now - s.to <= relaunchCarry && s.from <= to) found.open.push_back(s);
  return found;
}

void AppSessions::beat(const std::vector<AudioScene::Proc>& procs, double now) {
  if (root.isEmpty()) return;
  // Loads from disk only before the first save of this process; afterwards an empty map means
  // nothing is open, not that nothing was loaded.
  if (open.empty() && savedAt == 0) open = loadOpen(root, now);
  std::vector<QString> inputs;
  for (const AudioScene::Proc& p : procs)
    if (counts(p) && std::find(inputs.begin(), inputs.end(), p.bundle) == inputs.end()) inputs.push_back(p.bundle);
  Step s = step(std::move(open), inputs, now);
  open = std::move(s.open);
  if (!s.closed.empty()) append(s.closed, root, now);
  // A closed session forces a save at once, so the open file never still lists a session already
  // appended as closed.
  if (now - savedAt >= saveEvery || !s.closed.empty()) {
    // savedAt advances even when the write below is skipped, which keeps the 30 s rhythm.
    savedAt = now;
    // Nothing open, and the file already says so: a recording outside calls
    // does not sync a file to the disk from the main thread every 30 s.
    if (!open.empty() || emptySavedIn != root) saveOpen(open, root);
    // Remembers that this folder's open file is now empty; any open session clears the mark, so
    // the next empty state is written once again.
    emptySavedIn = open.empty() ? root : QString();
  }
}
