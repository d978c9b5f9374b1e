#pragma once
#include "app/services/ServiceTrace.h"
#include "calendar/CalendarEvent.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// What the shell asks of calendars. The default knows no event and has no
// calendar access.

class Calendars : public TracedService {
 public:
  // Mac-style calendar store access is "full".
  virtual bool fullAccess() const { return false; }
  virtual void setCalendarOn(bool on) { (void)on; note("calendar.setCalendarOn"); }
  // The merged calendar events of a span: the local calendars', and the web
  // calendar's only while it is on and maximum privacy is off.
  virtual std::vector<CalendarEvent> events(double from, double to) const { (void)from, (void)to; return {}; }
  // The meeting-context dictionary of a moment (current, next and later meetings).
  virtual QJsonObject snapshot(const std::vector<CalendarEvent>& events, double now) const {
    (void)events, (void)now;
    return {};
  }
  // Announces a call that started, with its meeting when one is known.
  virtual void callStartedNotice(const std::optional<QString>& event, const QStringList& apps) {
    (void)event, (void)apps;
    note("calendar.callStartedNotice");
  }
  virtual void refreshMeetingContext() { note("calendar.refreshMeetingContext"); }
  virtual void scanCalendarMeetings() { note("calendar.scanCalendarMeetings"); }
  virtual void offerCalendarOnce() { note("calendar.offerCalendarOnce"); }
  virtual void clearCloudStore(const QString& reason) { (void)reason; note("calendar.clearCloudStore"); }
};
