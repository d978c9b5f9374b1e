#pragma once
#include "calendar/CalendarEvent.h"
#include "keep/KeepItem.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

// The settings the call pass reads, as they stand at the moment of asking.
struct CallSettings {
  bool alwaysOn = false;
  bool systemAudioEnabled = true;
  bool transcribeEnabled = true;
  bool autoKeepCalls = true;
  bool calendarOn = false;
  QString outputDir;   // the recordings folder: root of keeps, app sessions and the safety net
  QString supportDir;  // the application's own folder: the open call and the meeting probe
};

// Everything the call pass reaches above itself (the shell, capture, the day
// record, keep, calendars, the attention watch), set once by the shell. Each
// hook does nothing until the shell sets it.
struct CallHooks {
  std::function<CallSettings()> settings = [] { return CallSettings{}; };
  // The process was started for a tool or test option ("--" argument).
  std::function<bool()> toolRun = [] { return false; };
  std::function<void()> restoreExpiredOffSwitches = [] {};
  // When the owner's system-audio off switch runs out (seconds since 1970, 0 unset).
  std::function<double()> systemAudioOffUntil = [] { return 0.0; };
  // The recorder's interruption callback; empty when the recorder has none.
  std::function<void(const QString& text, bool goesOn)> captureInterrupted;
  std::function<void()> updateSpeakerSplit = [] {};
  std::function<void()> pushMenuState = [] {};
  // The shell's per-call notes start afresh (the away microphone, the
  // owner's transcriber restart).
  std::function<void()> callCameOn = [] {};

  std::function<bool()> muteSystem = [] { return false; };
  std::function<void(bool)> setMuteSystem = [](bool) {};
  std::function<void()> applySystemGate = [] {};
  std::function<void(bool)> setMediaGateOn = [](bool) {};
  // Decides every held owner phrase against the call side's finals.
  std::function<void()> flushYouHold = [] {};
  std::function<void()> resetLayered = [] {};

  std::function<void(double until, double now)> noteDictating = [](double, double) {};
  // False when the keep queue refused the item.
  std::function<bool(const KeepItem& item, const QString& root)> keepAdd = [](const KeepItem&, const QString&) {
    return true;
  };
  // The merged calendar events of a span.
  std::function<std::vector<CalendarEvent>(double from, double to)> events = [](double, double) {
    return std::vector<CalendarEvent>{};
  };
  // The meeting-context dictionary of a moment.
  std::function<QJsonObject(const std::vector<CalendarEvent>& events, double now)> snapshot =
      [](const std::vector<CalendarEvent>&, double) { return QJsonObject{}; };
  std::function<void(const std::optional<QString>& event, const QStringList& apps)> callStartedNotice =
      [](const std::optional<QString>&, const QStringList&) {};
  std::function<void(bool)> setOnCall = [](bool) {};
};
