#include "calls/RosterBeat.h"

#include "calls/CallState.h"
#include "core/ChildProcess.h"
#include "core/Clock.h"
#include "core/Dispatch.h"
#include "core/Log.h"

#include <QFileInfo>
#include <QStringList>

RosterBeat::RosterBeat(CallState& call, qint64& tick, const Clock& clock, RosterCapture::Readers readers,
                       RosterBeatHost host)
    : call_(call),
      tick_(tick),
      clock_(clock),
      readers_(readers),
      host_(std::move(host)),
      self_(std::make_shared<RosterBeat*>(this)) {
  if (!host_.background) host_.background = &Dispatch::background;
  if (!host_.toMain) host_.toMain = &Dispatch::toMain;
}

RosterBeat::~RosterBeat() { *self_ = nullptr; }

void RosterBeat::beat() {
  if (!host_.watching() || !call_.callStart) {
    call_.rosterCall.reset();
    call_.rosterNoticed = false;
    tick_ = 0;
    return;
  }
  const double start = *call_.callStart;
  tick_ += 1;
  const auto period = static_cast<qint64>(RosterCapture::everySeconds);
  if (tick_ % period != 1 || call_.rosterBusy) return;
  if (!call_.rosterCall || std::abs(call_.rosterCall->callStart - start) >= 1) {
    QStringList apps(call_.callApps.begin(), call_.callApps.end());  // a set: sorted already
    call_.rosterCall = RosterCapture::Call{start, call_.openCallEvent, apps.join(QStringLiteral(", ")), start, 0, {}};
    call_.rosterNoticed = false;
  }
  // Screen capture has no settling time after login here.
  read(tick_ % (3 * period) == 1 && !host_.streamBlocked());
}

void RosterBeat::read(bool ocrAllowed) {
  call_.rosterBusy = true;
  std::weak_ptr<RosterBeat*> weak = self_;
  const RosterCapture::Readers readers = readers_;
  auto toMain = host_.toMain;
  host_.background([weak, readers, ocrAllowed, toMain] {
    QStringList names;
    QString source = QStringLiteral("ax");
    if (readers.accessibility) names = RosterCapture::names(RosterCapture::zoomDescriptions(*readers.accessibility));
    if (names.isEmpty() && ocrAllowed && readers.windows && readers.text) {
      names = RosterCapture::ocrCallWindow(*readers.windows, *readers.text);
      source = QStringLiteral("ocr");
    }
    toMain([weak, names, source] {
      if (auto self = weak.lock(); self && *self) (*self)->merge(names, source);
    });
  });
}

void RosterBeat::merge(const QStringList& names, const QString& source) {
  call_.rosterBusy = false;
  if (!call_.rosterCall || names.isEmpty()) return;
  const double now = clock_.now();
  RosterCapture::Call& roster = *call_.rosterCall;
  if (!roster.event) roster.event = call_.openCallEvent;
  const QStringList fresh = RosterCapture::pass(roster, names, source, now);
  const QString dir = RosterCapture::dayDir(host_.liveCallsDir(), now);
  host_.background([copy = roster, fresh, dir] { RosterCapture::save(copy, fresh, dir); });
  if (!fresh.isEmpty())
    NSLog("Quillon: roster: %d new on the call (%@), %d in all", static_cast<long long>(fresh.size()), source,
          static_cast<long long>(roster.people.size()));
  if (!call_.rosterNoticed && roster.people.size() > 2) {
    call_.rosterNoticed = true;
    notify(roster);
  }
}

void RosterBeat::notify(const RosterCapture::Call& roster) {
  const QString notifier = host_.home + QStringLiteral("/.local/bin/ac-notice");
  const QFileInfo file(notifier);
  if (!file.isFile() || !file.isExecutable()) return;
  ChildRequest request;
  request.program = notifier;
  request.args = {QStringLiteral("Quillon: %1 attendees captured").arg(roster.people.size()),
                  roster.event.value_or(QStringLiteral("This call")) +
                      QStringLiteral(": names in roster.json beside today's live feed, refreshed every 30 seconds, "
                                     "late joiners included.")};
  ChildProcess::startDetached(request);
}
