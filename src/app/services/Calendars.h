#pragma once
#include "app/services/ServiceTrace.h"

#include <QString>
#include <QStringList>
#include <vector>

// What the shell asks of calendars. The default knows no event and has no
// calendar access.

struct CalendarEvent {
  QString title;
  double start = 0;
  double end = 0;
  QStringList attendees;
  int others = 0;
  bool allDay = false;
};

class Calendars : public TracedService {
 public:
  // Mac-style calendar store access is "full".
  virtual bool fullAccess() const { return false; }
  virtual void setCalendarOn(bool on) { (void)on; note("calendar.setCalendarOn"); }
  // The merged calendar events of a span.
  virtual std::vector<CalendarEvent> events(double from, double to) const { (void)from, (void)to; return {}; }
  virtual void refreshMeetingContext() { note("calendar.refreshMeetingContext"); }
  virtual void scanCalendarMeetings() { note("calendar.scanCalendarMeetings"); }
  virtual void offerCalendarOnce() { note("calendar.offerCalendarOnce"); }
  virtual void clearCloudStore(const QString& reason) { (void)reason; note("calendar.clearCloudStore"); }
};
