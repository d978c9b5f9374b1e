#include "calls/OpenCall.h"

#include "core/Files.h"
#include "core/Json.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QDir>
#include <QTemporaryDir>

namespace OpenCall {
QString fileIn(const QString& supportDir) { return supportDir + QStringLiteral("/open-call.json"); }

std::optional<Saved> load(const QString& path) {
  const std::optional<QByteArray> bytes = Files::read(path);
  if (!bytes) return std::nullopt;
  const std::optional<QJsonObject> o = Json::decodeObject(*bytes);
  if (!o) return std::nullopt;
  const QJsonValue start = o->value(QLatin1String("start")), lastSeen = o->value(QLatin1String("lastSeen")),
                   apps = o->value(QLatin1String("apps")), event = o->value(QLatin1String("event"));
  if (!start.isDouble() || !lastSeen.isDouble() || !apps.isArray()) return std::nullopt;
  if (!event.isUndefined() && !event.isNull() && !event.isString()) return std::nullopt;
  Saved s{start.toDouble(), lastSeen.toDouble(), {}, std::nullopt};
  for (const QJsonValue& a : apps.toArray()) {
    if (!a.isString()) return std::nullopt;
    s.apps << a.toString();
  }
  if (event.isString()) s.event = event.toString();
  return s;
}

void save(const Saved& saved, const QString& path) {
  QJsonObject o{{QStringLiteral("start"), saved.start},
                {QStringLiteral("lastSeen"), saved.lastSeen},
                {QStringLiteral("apps"), QJsonArray::fromStringList(saved.apps)}};
  if (saved.event) o.insert(QStringLiteral("event"), *saved.event);
  Files::ensurePrivateDir(QFileInfo(path).path());
  Files::writeAtomically(path, Json::encode(o));
}

void clear(const QString& path) { QFile::remove(path); }

bool resumes(const Saved& saved, double now, const std::optional<QString>& eventNow) {
  const double gap = now - saved.lastSeen;
  // A clock that ran backwards never resumes.
  if (gap < 0 || gap > sameMeetingWindow || saved.start > saved.lastSeen) return false;
  const bool comparable = saved.event && !saved.event->isEmpty() && eventNow && !eventNow->isEmpty();
  if (!comparable) return gap <= noMeetingWindow;
  return *saved.event == *eventNow;
}

void selftest(const std::function<void(bool, const QString&)>& check) {
  const Saved fx{1000, 4000, {QStringLiteral("Zoom")}, QStringLiteral("Bex's State of AI")};
  const std::optional<QString> same = fx.event, other = QStringLiteral("KTR Tech Standup"), none;
  const Saved noEvent{fx.start, fx.lastSeen, fx.apps, std::nullopt};
  struct Case {
    const char* name;
    const Saved& saved;
    double gap;
    const std::optional<QString>& now;
    bool want;
  };
  const Case cases[] = {
      {"open call: a relaunch inside the same meeting resumes the call (Bex, Nov 13)", fx, 45, same, true},
      {"decoy: a different meeting after the relaunch is a new call", fx, 45, other, false},
      {"decoy: away 15 minutes is not the same call", fx, 900, same, false},
      {"open call: no meeting, back within 3 minutes resumes", noEvent, 150, none, true},
      {"decoy: no meeting and 5 minutes away is a new call", noEvent, 300, none, false},
      {"open call: a short relaunch after the meeting's scheduled end still resumes", fx, 60, none, true},
      {"decoy: after the meeting ended, 6 minutes away is a new call", fx, 360, none, false},
      {"open call: joined before the event began, a short relaunch resumes", noEvent, 60, same, true},
      {"decoy: a clock that ran backwards never resumes", fx, -30, same, false},
  };
  for (const Case& c : cases)
    check(resumes(c.saved, c.saved.lastSeen + c.gap, c.now) == c.want, QString::fromUtf8(c.name));

  // A folder of this run's own: a fixed name in the shared temporary folder
  // could be another user's file or link.
  QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/quillon-opencall-XXXXXX"));
  const QString path = dir.path() + QStringLiteral("/open-call.json");
  if (dir.isValid()) save(fx, path);
  check(dir.isValid() && load(path) == fx, QStringLiteral("open call: written and read back the same"));
  clear(path);
  check(dir.isValid() && !load(path), QStringLiteral("control: a cleared open call reads as none"));
}
}  // namespace OpenCall
