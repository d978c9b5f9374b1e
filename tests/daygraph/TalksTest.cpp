#include "daygraph/TalkSelfTest.h"

#include <QSet>
#include <gtest/gtest.h>

// The talk rule, joining, kept edges, talk naming and event names are held
// to their fixtures by the self-test the application runs; each check is one
// row here.
TEST(Talks, EveryTalkFixtureHolds) {
  QSet<QString> names;
  int checks = 0;
  DayGraph::talkSelftest([&](bool ok, const QString& message) {
    ++checks;
    EXPECT_TRUE(ok) << message.toStdString();
    EXPECT_FALSE(names.contains(message)) << "two checks named " << message.toStdString();
    names.insert(message);
  });
  EXPECT_GE(checks, 60);
}
