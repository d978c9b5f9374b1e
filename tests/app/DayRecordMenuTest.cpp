// The tray menu's day-record rows, from the click to the real day record.
#include "DesktopHarness.h"
#include "app/DayMemoryRecord.h"
#include "core/DayNames.h"
#include "platform/web/FakeWebConsole.h"

#include <QAction>
#include <QMenu>
#include <gtest/gtest.h>

namespace {
// A row's title, without the detail shown at its right.
QString titleOf(const QAction* a) { return a->text().section(QLatin1Char('\t'), 0, 0); }

// Searches depth-first, into each submenu, and returns the first row with that title, or nullptr
// when none has it.
QAction* findRow(QMenu& menu, const QString& title) {
  for (QAction* a : menu.actions()) {
    if (a->isSeparator()) continue;  // a section's heading may share a row's title
    if (titleOf(a) == title) return a;
    if (a->menu())
      if (QAction* inner = findRow(*a->menu(), title)) return inner;
  }
  return nullptr;
}

struct Panel : AttentionSink {
  std::vector<std::vector<DayLine>> said;
  int missed = 0;
  void justSaid(const std::vector<DayLine>& lines) override { said.push_back(lines); }
  void whatDidIMiss(const std::vector<DayLine>&) override { ++missed; }
};

// A launched desktop whose tray menu drives a real DayMemory through DayMemoryRecord.
struct MenuDesk {
  FakeWebConsole web;
  DayMemory memory;
  DayMemoryRecord record{memory};
  Panel panel;
  // Declared after memory, record and panel, so the harness is built with the day record already
  // made.
  DesktopHarness d{web, &record};

  MenuDesk() {
    // Set before launch so the day record uses the harness clock and this panel from the start.
    memory.wallClock = &d.h.clock;
    memory.attention = &panel;
    memory.setSupportDir(d.h.root + QStringLiteral("/support"));
    d.h.launch();
  }
  ~MenuDesk() { memory.flushIO(); }
  double now() const { return d.h.clock.now(); }
  // Opens the tray menu and chooses the row; false when the row is missing or greyed.
  bool choose(const QString& title) {
    bool found = false;
    // onMenu runs while the secondary click shows the menu, so the row is triggered inside it;
    // clearing it afterwards keeps later clicks plain.
    d.tray.onMenu = [&](QMenu& menu) {
      if (QAction* row = findRow(menu, title); row && row->isEnabled()) {
        found = true;
        row->trigger();
      }
    };
    d.tray.click(StatusTray::Click::secondary);
    d.tray.onMenu = {};
    return found;
  }
  QStringList rows() {
    QStringList out;
    // Top-level titles carry [on] when checked and [greyed] when disabled; submenu titles follow,
    // indented by two spaces, which is how "  5 min" is matched.
    d.tray.onMenu = [&](QMenu& menu) {
      for (QAction* a : menu.actions()) {
        if (a->isSeparator()) continue;
        out << titleOf(a) + (a->isChecked() ? QStringLiteral(" [on]") : QString()) +
                   (a->isEnabled() ? QString() : QStringLiteral(" [greyed]"));
        if (a->menu())
          for (QAction* inner : a->menu()->actions()) out << QStringLiteral("  ") + titleOf(inner);
      }
    };
    d.tray.click(StatusTray::Click::secondary);
    d.tray.onMenu = {};
    return out;
  }
};
}  // namespace

TEST(DayRecordMenu, TheRowsAndTheRecordControls) {
  MenuDesk m;
  const QStringList rows = m.rows();
  // Until the attention watch is built, its two rows are greyed.
  for (const char* row : {"Always On", "Off the record", "Forget the last", "  5 min", "  15 min", "  1 hour",
                          "What did I just say? [greyed]", "What did I miss? [greyed]", "Today's transcript"})
    EXPECT_TRUE(rows.contains(QString::fromUtf8(row))) << row << " missing from " << rows.join(", ").toStdString();

  const double off = m.now();
  // Going off the record stores its start; coming back adds the span from that start to now to
  // forgotten.
  ASSERT_TRUE(m.choose(QStringLiteral("Off the record")));
  EXPECT_EQ(m.memory.offRecordSince, off);
  EXPECT_TRUE(m.rows().contains(QStringLiteral("Back on the record")));
  m.d.h.clock.advance(120);
  ASSERT_TRUE(m.choose(QStringLiteral("Back on the record")));
  EXPECT_FALSE(m.memory.offRecordSince);
  EXPECT_EQ(m.memory.forgotten.back(), (DayMemory::Span{off, off + 120}));

  ASSERT_TRUE(m.choose(QStringLiteral("1 hour")));
  // 1 hour forgets the 3600 s before now.
  EXPECT_EQ(m.memory.forgotten.back(), (DayMemory::Span{m.now() - 3600, m.now()}));
  // A tag of 0 forgets the last minute; the others their minutes.
  for (int tag : {0, 5, 15, 60}) {
    m.d.shell.actions().menuForget(tag);
    // max(tag, 1) turns the tags into 60, 300, 900 and 3600 s.
    EXPECT_EQ(m.memory.forgotten.back(), (DayMemory::Span{m.now() - 60.0 * std::max(tag, 1), m.now()})) << tag;
  }
}

TEST(DayRecordMenu, AlwaysOnSwitchedOnStartsTheRecorderAndIsStored) {
  MenuDesk m;
  // With the recorder stopped, switching Always On must start it.
  m.d.h.capture.isRunning = false;
  ASSERT_FALSE(m.d.h.app->settings.alwaysOn);
  const int starts = m.d.h.capture.starts;
  ASSERT_TRUE(m.choose(QStringLiteral("Always On")));
  EXPECT_TRUE(m.d.h.app->settings.alwaysOn);
  EXPECT_TRUE(m.d.h.defaults.boolForKey(QStringLiteral("alwaysOn")));
  ASSERT_EQ(m.d.h.capture.starts, starts + 1);
  // Always On records in 15-minute segments.
  EXPECT_EQ(m.d.h.capture.segmentMins.back(), 15);
  EXPECT_TRUE(m.rows().contains(QStringLiteral("Always On [on]")));

  ASSERT_TRUE(m.choose(QStringLiteral("Always On")));  // switching off stops nothing
  EXPECT_FALSE(m.d.h.app->settings.alwaysOn);
  EXPECT_EQ(m.d.h.capture.stops, 0);
}

TEST(DayRecordMenu, TodaysTranscriptIsMadeWhenMissingAndOpened) {
  MenuDesk m;
  // Today's transcript lives at Transcripts/<day>.md under the recordings folder.
  const QString path = m.d.h.recordings() + QStringLiteral("/Transcripts/") + DayNames::day(m.now()) +
                       QStringLiteral(".md");
  ASSERT_FALSE(QFileInfo::exists(path));
  ASSERT_TRUE(m.choose(QStringLiteral("Today's transcript")));
  // A missing file is made with a placeholder, then opened.
  EXPECT_EQ(TestEnv::readFile(path), QByteArrayLiteral("# Transcript\n\nNothing transcribed yet today.\n"));
  EXPECT_EQ(m.d.opened, QList<QUrl>{QUrl::fromLocalFile(path)});

  // An existing file is opened as it is, not rewritten.
  TestEnv::writeFile(path, "# Transcript, today\n");
  ASSERT_TRUE(m.choose(QStringLiteral("Today's transcript")));
  EXPECT_EQ(TestEnv::readFile(path), QByteArrayLiteral("# Transcript, today\n"));
  EXPECT_EQ(m.d.opened.size(), 2);
}

TEST(DayRecordMenu, WhatDidISayPassesOnTheLastStretch) {
  MenuDesk m;
  const double t0 = m.now();
  // Of lines at 0, 100, 400 and 500 s, only the two latest reach the panel.
  for (double at : {0.0, 100.0, 400.0, 500.0}) {
    m.d.h.clock.setNow(t0 + at);
    ASSERT_TRUE(m.memory.ingest(QStringLiteral("words at ") + QString::number(at), t0 + at, QStringLiteral("You"), false));
  }
  m.d.shell.actions().menuWhatDidISay();
  ASSERT_EQ(m.panel.said.size(), 1u);
  ASSERT_EQ(m.panel.said[0].size(), 2u);
  EXPECT_EQ(m.panel.said[0][0].t, t0 + 400);
  EXPECT_EQ(m.panel.said[0][1].t, t0 + 500);
  m.d.shell.actions().menuWhatDidIMiss();
  EXPECT_EQ(m.panel.missed, 1);
}

TEST(DayRecordMenu, TheConsoleCommandDeleteEverythingAsksFirst) {
  MenuDesk m;
  TestEnv::writeFile(m.d.h.recordings() + QStringLiteral("/Transcripts/2026-11-18.jsonl"), "{}\n");
  // The ktrcap link only asks; with the question unanswered, the transcript file stays.
  m.d.shell.handleKtrcap(QUrl(QStringLiteral("ktrcap://delete-everything")));
  ASSERT_EQ(m.d.h.asked.size(), 1u);
  EXPECT_EQ(m.d.h.asked[0].title, QStringLiteral("Delete everything Quillon has?"));
  // Lets any queued file work run before checking that the file is still there.
  m.memory.flushIO();
  EXPECT_TRUE(QFileInfo::exists(m.d.h.recordings() + QStringLiteral("/Transcripts/2026-11-18.jsonl")));
}

TEST(DayRecordMenu, RememberListReadsWhatWaitsAndOpensTheList) {
  MenuDesk m;
  const QString path = m.d.h.recordings() + QStringLiteral("/Remember/") + DayNames::day(m.now()) + QStringLiteral(".md");
  ASSERT_TRUE(m.memory.ingest(QStringLiteral("I'll send the floor plan to the agent tonight."), m.now(),
                              QStringLiteral("You"), false));
  ASSERT_FALSE(QFileInfo::exists(path));
  // With nothing written yet, the row makes the placeholder list and opens it.
  ASSERT_TRUE(m.choose(QStringLiteral("Remember list")));
  EXPECT_EQ(TestEnv::readFile(path), QByteArrayLiteral("# Remember\n\nNothing yet today. Quillon adds to this list "
                                                       "every few minutes while it listens.\n"));
  EXPECT_EQ(m.d.opened, QList<QUrl>{QUrl::fromLocalFile(path)});
  // The pass ran at once: the list is rewritten with the keyword note.
  ASSERT_TRUE(TestEnv::waitFor([&] {
    m.memory.flushIO();
    return TestEnv::readFile(path).contains("I'll send the floor plan to the agent tonight. _(as heard)_");
  }));
  EXPECT_TRUE(m.memory.pending.empty());

  m.web.finishLoad();
  // The console's open-remember link opens the same list, which now starts with the rewritten
  // heading.
  m.web.navigate(QUrl(QStringLiteral("ktrcap://open-remember")));
  EXPECT_EQ(m.d.opened.size(), 2);
  EXPECT_TRUE(TestEnv::readFile(path).startsWith("# Remember, "));
}
