#pragma once
#include <QString>
#include <QStringList>

// One calendar event, from the local calendars or the web calendar.
struct CalendarEvent {
  QString title;
  double start = 0;  // seconds since 1970
  double end = 0;
  QStringList attendees;
  int others = 0;  // attendees other than the owner
  bool allDay = false;
  QString location;
  QString url;
  QString notes;
};
