#pragma once
#include <QString>
#include <QStringList>
#include <optional>

// What the status menu shows, filled from the shell's state.
struct StatusMenuState {
  bool recording = false;
  QString elapsed;
  bool paused = false;
  bool alwaysOn = true;
  std::optional<QString> offRecordSince;
  std::optional<QString> keepingSince;
  QString subline;
  int presence = 0;
  bool prompterRunning = false;
  bool windowOpen = false;
  QString version;
  std::optional<QString> news;
  bool plaudConnected = false;
  QString plaudDetail;
  std::optional<QString> lostPermissions;
};

// What the status menu state is made from, read at the moment it is built.
struct StatusMenuInputs {
  bool recording = false;  // the encoder runs
  std::optional<double> startedAt;
  double now = 0;
  bool paused = false;
  bool alwaysOn = false;
  std::optional<double> offRecordSince;
  std::optional<double> keepingFrom;  // a keep-now in progress
  bool callOn = false;
  std::optional<QString> callPartner;
  int presence = 0;
  bool prompterRunning = false;
  bool windowOpen = false;
  QString version;      // the build version
  QString buildNumber;  // empty when the build has none
  QString updateStatusLine;
  bool plaudConnected = false;
  QString plaudStatePath;
  QStringList lostPermissionTitles;  // in catalogue order
};

StatusMenuState statusMenuState(const StatusMenuInputs& in);

// The running time of the recording that started at `startedAt`: "0:00"
// without a start, "4:07" under an hour, "1:02:09" from an hour on.
QString elapsed(std::optional<double> startedAt, double now);
