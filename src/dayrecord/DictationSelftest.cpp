// The dictation checks of the always-on self-test, on a throw-away record
// in a folder of its own.
#include "dayrecord/DayMemory.h"

#include <QDir>
#include <QTemporaryDir>
#include <algorithm>

void DayMemory::dictationKeptSelftest(const CheckReport& check, double dictationLead) {
  const QTemporaryDir work(QDir::tempPath() + QStringLiteral("/vz-dictation-XXXXXX"));
  const QString dir = work.path();
  QDir().mkpath(dir + QStringLiteral("/Transcripts"));
  std::vector<DayLine> lines;
  std::vector<DayLine> pending, recent, held;
  {
    DayMemory memory;
    memory.setRoot(dir);
    const double now = memory.wallClock->now();
    // Setting dictatingUntil ahead of now by dictationLead puts the first line inside the
    // dictation window.
    memory.dictatingUntil = now + dictationLead;
    memory.ingest(QStringLiteral("TEST: the sample dentist moved the filling to Thursday"), now, QStringLiteral("You"),
                  false);
    // Closing the window makes the line at now + 5 an ordinary one.
    memory.dictatingUntil = distantPast;
    memory.ingest(QStringLiteral("TEST: an ordinary sentence in the room"), now + 5, QStringLiteral("You"), false);
    // Waits until the queued day-file writes have landed, so the read below sees them.
    memory.flushIO();
    // An unreadable day file counts as no lines, so the checks fail instead of stopping the test.
    lines = readDayFile(dir + QStringLiteral("/Transcripts/") + dayName(now) + QStringLiteral(".jsonl"))
                .value_or(std::vector<DayLine>{});
    pending = memory.pending;
    recent = memory.recentLines;
    held = memory.heldDictation;
  }

  const auto has = [](const DayLine& l, const char* words) { return l.text.contains(QLatin1String(words)); };
  const auto dictated = std::find_if(lines.begin(), lines.end(), [&](const DayLine& l) { return has(l, "sample dentist"); });
  check(dictated != lines.end() && dictated->src == QStringLiteral("dictation"),
        QStringLiteral("a dictation is kept in the day record, marked dictation (Dorian Nov 20: \"so I can still find it\")"));
  const auto anyDentist = [&](const std::vector<DayLine>& ls) {
    return std::any_of(ls.begin(), ls.end(), [&](const DayLine& l) { return has(l, "sample dentist"); });
  };
  check(!anyDentist(pending) && !anyDentist(recent),
        QStringLiteral("a kept dictation stays out of Remember and the attention watch"));
  check(anyDentist(held), QStringLiteral("\"What did I just say?\" still has the dictation"));
  // The line after the dictation must carry no source at all.
  check(std::any_of(lines.begin(), lines.end(), [&](const DayLine& l) { return has(l, "ordinary sentence") && !l.src; }),
        QStringLiteral("decoy: the line after the dictation is an ordinary line, unmarked"));
}
