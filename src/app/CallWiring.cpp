/*
 * Builds the CallHooks bundle through which the call pass reads settings and calls into the shell,
 * capture, day record, keep, calendars and attention. Each hook is a closure, so nothing runs
 * while the bundle is built. Hooks that capture this reach the delegate's current fields at call
 * time. The service hooks hold the pointers read from s_ at build time.
 */
#include "app/AppDelegate.h"

// The call pass's reach into the shell and the services above calls.
CallHooks AppDelegate::callHooks() {
  CallHooks h;
  // A fresh copy on every call, so the call pass sees setting changes made after the hooks were
  // built; supportDir comes from the environment's paths, not from settings.
  h.settings = [this] {
    CallSettings c;
    c.alwaysOn = settings.alwaysOn;
    c.systemAudioEnabled = settings.systemAudioEnabled;
    c.transcribeEnabled = settings.transcribeEnabled;
    c.autoKeepCalls = settings.autoKeepCalls;
    c.calendarOn = settings.calendarOn;
    c.outputDir = settings.outputDir;
    c.supportDir = env_.paths.supportDir;
    return c;
  };
  // True when the command line carries any dash arguments.
  h.toolRun = [this] { return !env_.commandLine.dashArguments().isEmpty(); };
  h.restoreExpiredOffSwitches = [this] { restoreExpiredOffSwitches(); };
  // Reads the stored systemAudioOffUntil; setCommand stores now plus offHoldSeconds there when
  // system audio is turned off.
  h.systemAudioOffUntil = [this] { return d_.doubleForKey(QStringLiteral("systemAudioOffUntil")); };
  h.captureInterrupted = [this](const QString& notice, bool goesOn) { captureInterrupted(notice, goesOn); };
  h.updateSpeakerSplit = [this] { updateSpeakerSplit(); };
  h.pushMenuState = [this] { pushMenuState(); };
  // A call coming on forgets any noted microphone absence and zeroes youRestartAt.
  h.callCameOn = [this] {
    lock.micAwayNoted.reset();
    lock.youRestartAt = 0;
  };
  // These pointers are read once here; a later change to s_.capture is not seen, and the
  // pointed-to objects have to outlive the hooks.
  Capture* capture = s_.capture;
  h.muteSystem = [capture] { return capture->muteSystem(); };
  h.setMuteSystem = [capture](bool on) { capture->setMuteSystem(on); };
  h.applySystemGate = [capture] { capture->applySystemGate(); };
  h.setMediaGateOn = [capture](bool on) { capture->setMediaGateOn(on); };
  // Each held span the flush hands over is written as layered "call" audio from since to until,
  // stamped with now().
  h.flushYouHold = [this, capture] {
    capture->youHoldFlush([this, capture](double since, double until, bool withVolatile) {
      return capture->layeredWrote(QStringLiteral("call"), since, until, withVolatile, now());
    });
  };
  h.resetLayered = [capture] { capture->resetLayered(); };
  DayRecord* day = s_.day;
  h.noteDictating = [day](double until, double at) { day->noteDictating(until, at); };
  Keep* keep = s_.keep;
  h.keepAdd = [keep](const KeepItem& item, const QString& root) { return keep->add(item, root); };
  Calendars* calendars = s_.calendars;
  h.events = [calendars](double from, double to) { return calendars->events(from, to); };
  h.snapshot = [calendars](const std::vector<CalendarEvent>& events, double at) {
    return calendars->snapshot(events, at);
  };
  h.callStartedNotice = [calendars](const std::optional<QString>& event, const QStringList& apps) {
    calendars->callStartedNotice(event, apps);
  };
  Attention* attention = s_.attention;
  h.setOnCall = [attention](bool on) { attention->setOnCall(on); };
  return h;
}
