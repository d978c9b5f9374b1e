/*
 * Runs NavigationPolicy::decide over a table of target, current URL and whether a click started
 * the navigation. It then checks through FakeWebConsole that a command link is cancelled and
 * handed to onCommand exactly once.
 */
#include "platform/web/FakeWebConsole.h"
#include "platform/web/WebConsole.h"

#include <gtest/gtest.h>

namespace {
// The only page allowed to load and to send commands. decide takes it as its second argument, and
// each case's current URL is compared with it.
const QUrl page = QUrl::fromLocalFile(QStringLiteral("/run/user/0/quillon/ktrcapture-ui.html"));
const QUrl outsidePage(QStringLiteral("https://example.com/"));

struct Case {
  const char* target;
  QUrl current;
  bool clicked;
  // The expected verdict for a target opened while the current URL is `current`, with `clicked`
  // telling whether a click started it.
  NavigationVerdict verdict;
};
}  // namespace

TEST(NavigationPolicy, OnlyOurPageLoadsAndOnlyOurPageSendsCommands) {
  using V = NavigationVerdict;
  // The table reads as follows. Command-scheme links dispatch only while the current page is ours,
  // clicked or not. Our file loads, with or without a fragment, but any other file is refused. Web
  // links open outside only when clicked. Data and javascript URLs are refused. about:blank and an
  // empty URL load.
  const Case cases[] = {
      {"ktrcap://start", page, true, V::dispatch},
      {"ktrcap://set?key=appPresence&val=1", page, false, V::dispatch},
      {"KTRCAP://start", page, true, V::dispatch},  // schemes are case-insensitive in the engine
      {"ktrcap://start", outsidePage, true, V::refuse},
      {"ktrcap://start", QUrl(), true, V::refuse},
      {"file:///run/user/0/quillon/ktrcapture-ui.html", QUrl(), false, V::allow},
      {"file:///run/user/0/quillon/ktrcapture-ui.html#settings", page, true, V::allow},
      {"file:///etc/passwd", page, true, V::refuse},
      {"file:///tmp/ktrcapture-ui.html", page, false, V::refuse},
      {"https://example.com/", page, true, V::openOutside},
      {"http://example.com/", page, true, V::openOutside},
      {"https://example.com/", page, false, V::refuse},
      {"data:text/html,<a href='ktrcap://start'>x</a>", page, false, V::refuse},
      {"javascript:alert(1)", page, true, V::refuse},
      {"about:blank", page, false, V::allow},
      {"", page, false, V::allow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(NavigationPolicy::decide(QUrl(QString::fromUtf8(c.target)), page, c.current, c.clicked), c.verdict);
  }
}

TEST(NavigationPolicy, CommandLinkIsCancelledAndDispatchedExactlyOnce) {
  FakeWebConsole web;
  QList<QUrl> commands;
  web.onCommand = [&](const QUrl& url) { commands << url; };
  web.loadPage(page.toLocalFile());
  // navigate returns false because the navigation is cancelled, yet the command still reaches
  // onCommand.
  EXPECT_FALSE(web.navigate(QUrl(QStringLiteral("ktrcap://start"))));
  EXPECT_EQ(commands, QList<QUrl>{QUrl(QStringLiteral("ktrcap://start"))});
  // A web link with false as the second argument is neither loaded nor a command, so the list
  // stays at one entry.
  EXPECT_FALSE(web.navigate(QUrl(QStringLiteral("https://example.com/")), false));
  EXPECT_EQ(commands.size(), 1);
}
