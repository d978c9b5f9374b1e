#pragma once
#include <QString>
#include <functional>

// The always-on self-test: the rules of the all-day record held to named
// fixtures in one command-line run. Fixtures live in folders of their own
// under the temporary folder, never in the recordings folder or the settings.
// Pictures are drawn and read, so a QGuiApplication must exist.
namespace AlwaysOnSelfTest {
struct Outcome {
  QString report;  // the lines joined by "\n", no newline after the last
  int code = 0;    // 0 every check passed, 1 some failed
};
struct Options {
  // Whether the local language model answers; not available by default.
  std::function<bool()> modelAvailable;
  // The folder of two stored pages of a real attendee gallery (page1.png,
  // page2.png and attendees.txt); without them that check is not measured.
  QString rosterScreenshots;
};
Outcome run(const Options& options = {});
}  // namespace AlwaysOnSelfTest
