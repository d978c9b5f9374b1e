#pragma once
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

class AppDelegate;

// The reads of the popover's state that come from the desktop side.
struct MenuStateReads {
  QString hotkey;      // the recording shortcut as key symbols
  QString diskFree;    // free space of the home volume, in words
  QJsonArray recent;   // the recent recordings, newest first
  QString cloudStatus; // the cloud sync's status line
};

// The state document of the menu popover, read from the delegate, the
// recorder and the day record at `now` (seconds since 1970).
QJsonObject menuStateDocument(const AppDelegate& app, const MenuStateReads& reads, double now);
