/*
 * Checks when LockRules::begin opens a hold and how LockHold::banner words its length. A hold
 * needs a timed calendar event under way, recent words and no call. The banner measures the time
 * since the hold's start, 1000 here.
 */
#include "capture/LockHold.h"

#include <gtest/gtest.h>

TEST(LockHold, BeginsOnlyForAMeetingWithRecentWordsAndNoCall) {
  const double now = 1'780'000'000.0;
  const LockHold::Event meeting{QStringLiteral("Review"), now - 600, now + 600, false};
  const LockHold::Event later{QStringLiteral("Standup"), now - 60, now + 600, false};
  const LockHold::Event allDay{QStringLiteral("Offsite"), now - 600, now + 600, true};
  const LockHold::Event prep{QStringLiteral("Prep: Review"), now - 30, now + 600, false};
  struct Case {
    std::vector<LockHold::Event> events;
    double wordsAgo;
    bool call;
    std::optional<QString> event;
  };
  const Case cases[] = {{{meeting}, 59, false, "Review"},
                        {{meeting}, 61, false, std::nullopt},
                        {{meeting}, 10, true, std::nullopt},
                        {{allDay, prep}, 10, false, std::nullopt},
                        {{meeting, later}, 10, false, "Standup"},
                        {{}, 10, false, std::nullopt}};
  // Words 59 s ago open a hold and 61 s do not. Of two running events, the one that began later
  // wins. The all-day event and the Prep event give none.
  for (const Case& c : cases) {
    const auto hold = LockRules::begin(c.events, now - c.wordsAgo, now, c.call);
    EXPECT_EQ(hold ? std::optional<QString>(hold->event) : std::nullopt, c.event) << c.wordsAgo;
  }
}

TEST(LockHold, BannerRoundsToWholeMinutesFromThirtySeconds) {
  struct Case {
    double span;
    std::optional<QString> text;
  };
  const Case cases[] = {{29, std::nullopt},
                        {30, "1 minute during Review."},
                        {89, "1 minute during Review."},
                        {90, "2 minutes during Review."},
                        {25 * 60, "25 minutes during Review."}};
  // Spans round to the nearest minute with halves rounding up: 89 s shows 1 minute and 90 s shows
  // 2. Under 30 s there is no banner.
  for (const Case& c : cases) {
    const LockHold hold{1000, QStringLiteral("Review"), std::nullopt};
    EXPECT_EQ(hold.banner(1000 + c.span), c.text) << c.span;
  }
  const LockHold untitled{1000, QString(), std::nullopt};
  EXPECT_EQ(untitled.banner(1040), QStringLiteral("1 minute during a calendar event."));
}
