#include "calendar/MeetingContext.h"
#include "calls/MeetingEvent.h"

#include <gtest/gtest.h>

namespace {
CalendarEvent ev(const QString& title, double start, double end, int others = 1) {
  CalendarEvent e;
  e.title = title;
  e.start = start;
  e.end = end;
  e.others = others;
  return e;
}
std::optional<QString> titleOf(const std::vector<CalendarEvent>& events, double from = 1000, double to = 2000) {
  const std::optional<MeetingHit> hit = MeetingEvent::best(events, from, to);
  return hit ? std::optional<QString>(hit->title) : std::nullopt;
}
}  // namespace

TEST(MeetingEvent, WhichEventsCanExplainACall) {
  CalendarEvent allDay = ev("Offsite", 0, 90000);
  allDay.allDay = true;
  CalendarEvent linked = ev("Solo with link", 900, 1500, 0);
  linked.notes = QStringLiteral("Join: https://zoom.us/j/123");
  CalendarEvent kitchen = ev("Kitchen", 900, 1500, 0);
  kitchen.location = QStringLiteral("Kitchen");
  struct Case {
    const char* name;
    std::vector<CalendarEvent> events;
    std::optional<QString> want;
  };
  const Case cases[] = {
      {"all-day never", {allDay}, std::nullopt},
      {"an end that only touches the span", {ev("Before", 500, 1000)}, std::nullopt},
      {"a start that only touches the span", {ev("After", 2000, 2500)}, std::nullopt},
      {"no attendees, a meeting link", {linked}, "Solo with link"},
      {"no attendees, no link", {kitchen}, std::nullopt},
      {"no attendees, registered", {ev("Webinar (REGISTERED)", 900, 1500, 0)}, "Webinar (REGISTERED)"},
      {"no attendees, not registered", {ev("Webinar (NOT REGISTERED)", 900, 1500, 0)}, std::nullopt},
      {"an empty title gives none", {ev("", 900, 1500)}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(titleOf(c.events), c.want) << c.name;
}

TEST(MeetingEvent, AHigherRankBeatsMoreOverlapAndTiesKeepTheFirst) {
  EXPECT_EQ(titleOf({ev("Plain", 1000, 2000), ev("Talk (Confirmed)", 1900, 2100)}), "Talk (Confirmed)");
  EXPECT_EQ(titleOf({ev("Talk (Optional)", 1000, 2000), ev("Plain", 1900, 2100)}), "Plain");
  EXPECT_EQ(titleOf({ev("Short", 1500, 1600), ev("Long", 1000, 1900)}), "Long");
  EXPECT_EQ(titleOf({ev("First", 1000, 1500), ev("Second", 1500, 2000)}), "First");
  const std::optional<MeetingHit> hit = MeetingEvent::best({ev("Sync", 900, 2100)}, 1000, 2000);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->from, 900) << "the event's own span";
  EXPECT_EQ(hit->to, 2100);
}

TEST(MeetingContext, StatusRankReadsTheTrailingGroup) {
  const std::pair<const char*, int> cases[] = {
      {"Talk", 1},           {"Talk (Optional)", 0},    {"Talk (not registered)", 0}, {"Talk (Registered)", 2},
      {"Talk (CONFIRMED) ", 2}, {"(Confirmed) talk", 1}, {"Talk (tentative)", 1},
  };
  for (const auto& [title, rank] : cases) EXPECT_EQ(MeetingContext::statusRank(title), rank) << title;
}
