#pragma once
#include "calls/RosterCapture.h"
#include "core/DistantPast.h"
#include "keep/KeepItem.h"

#include <QString>
#include <map>
#include <optional>
#include <set>
#include <vector>

// The call as the main thread knows it: read by the tick and the transcript
// intake, written by the audio-scene pass. Times are seconds since 1970.
struct CallState {
  bool callOn = false;
  std::optional<double> callStart;
  std::set<QString> callApps;     // display names
  std::set<QString> callBundles;  // bundle identifiers
  double callLastSeen = kDistantPast;
  std::optional<QString> callPartner;
  double partnerCheckedAt = kDistantPast;
  std::map<QString, double> callerInputAt;
  std::map<QString, double> listenSince;
  std::map<QString, double> listenLast;
  std::optional<double> dictationSince;
  bool sceneBusy = false;
  double offSwitchCheckedAt = kDistantPast;  // last restore of expired off switches
  std::vector<KeepItem> unqueuedKeeps;
  double openCallSavedAt = 0;
  std::optional<QString> openCallEvent;
  double resumeGraceUntil = 0;
  bool autoSession = false;
  double lastActiveMic = kDistantPast;
  std::optional<RosterCapture::Call> rosterCall;  // the open call's roster
  bool rosterBusy = false;
  bool rosterNoticed = false;
  double calendarRefreshedAt = 0;
  std::set<QString> meetingsAnnounced;
  QString meetingFileKey;
  QString meetingFileDir;
  bool calendarScanning = false;
  std::set<double> workJudged;
  std::set<double> phoneJudged;
  bool keepNowFinding = false;
};
