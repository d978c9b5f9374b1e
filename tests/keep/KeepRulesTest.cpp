/*
 * Checks the keep rules' naming and sorting helpers: app names from bundle ids and desktop
 * entries, whether an event is a meeting, whether a title opens as a call, how a keep's title is
 * composed, and when a caller's name is kept. Every helper is called directly with fixed inputs
 * and holds no state between calls. Only appName reads files, the desktop entries under the
 * XDG_DATA_HOME set in its test.
 */
#include "keep/KeepRules.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

TEST(KeepRules, AppNameFromThePrefixesThenTheDesktopEntryElseCall) {
  // XDG_DATA_HOME points at a fresh folder, so only the desktop entry written here can be found.
  const QString data = TestEnv::freshDir();
  qputenv("XDG_DATA_HOME", data.toUtf8());
  // The entry has a localized Name and a Name in a later action group; the expected result shows
  // only the plain Name in [Desktop Entry] is used.
  TestEnv::writeFile(data + "/applications/org.example.Meet.desktop",
                     "[Desktop Entry]\nName[de]=Treffen\nName=Example Meet\n[Desktop Action x]\nName=Other\n");
  // A helper id with more dotted parts resolves to its leading id's entry, an unknown id falls
  // back to Call, and an id with a ../ step is not resolved to a file.
  const std::pair<const char*, const char*> cases[] = {
      {"us.zoom.xos", "Zoom"},
      {"net.whatsapp.WhatsApp", "WhatsApp"},
      {"com.apple.TelephonyUtilities", "Phone"},
      {"com.apple.avconferenced", "Phone"},
      {"org.mozilla.firefox", "Browser"},
      {"com.google.Chrome", "Browser"},
      {"org.example.Meet", "Example Meet"},
      {"org.example.Meet.helper.Renderer", "Example Meet"},
      {"org.example.Unknown", "Call"},
      {"../applications/org.example.Meet", "Call"},
  };
  for (const auto& [bundle, name] : cases) EXPECT_EQ(KeepRules::appName(bundle), name) << bundle;
}

TEST(KeepRules, AMeetingHasAnotherAttendeeOrAJoinLink) {
  // Any other attendee makes a meeting; with none, only a join link counts, its host matched in
  // any case and with or without a scheme, while a bare host without a path does not.
  EXPECT_TRUE(KeepRules::isMeeting(1, QString()));
  EXPECT_TRUE(KeepRules::isMeeting(0, "Kitchen https://ZOOM.us/j/55 "));
  EXPECT_TRUE(KeepRules::isMeeting(0, "meet.google.com/abc-defg-hij"));
  EXPECT_TRUE(KeepRules::isMeeting(0, "https://teams.microsoft.com/l/meetup-join/x"));
  EXPECT_FALSE(KeepRules::isMeeting(0, "Kitchen"));
  EXPECT_FALSE(KeepRules::isMeeting(0, "zoom.us without a path"));
}

TEST(KeepRules, ATitleReadsAsACallOnlyWhenItOpensWithACall) {
  // Passing titles open with call, alone or after app names, in any case; call inside a longer
  // word, the one-app Zoom + call and an empty title fail.
  for (const char* title : {"Zoom call with Avery", "Call with Avery", "Zoom + Slack call: budget", "Call", "CALL back"})
    EXPECT_TRUE(KeepRules::looksLikeCall(title)) << title;
  for (const char* title : {"Recall the budget", "Callback list", "Budget review", "Zoom + call", ""})
    EXPECT_FALSE(KeepRules::looksLikeCall(title)) << title;
}

TEST(KeepRules, TitlesFromTheEventTheAppsTheGistAndWho) {
  struct Case {
    QStringList apps;
    std::optional<QString> event, gist, who;
    const char* kind;
    const char* title;
  };
  const std::nullopt_t none = std::nullopt;
  // The cases show the order: a non-blank event wins; then for calls a who beats the gist; other
  // kinds use the gist, then Talk with who; with nothing usable a call is Call and any other kind
  // Conversation. Apps are deduplicated in order and joined with +.
  const Case cases[] = {
      {{"Zoom"}, "TEST Weekly sync", "TEST pricing", none, "call", "TEST Weekly sync"},
      {{"FaceTime"}, none, "TEST floor plan", none, "call", "FaceTime call: TEST floor plan"},
      {{"Phone"}, none, "TEST business account", "Test Rep, Testville Store", "call",
       "Phone call with Test Rep, Testville Store"},
      {{"FaceTime", "Phone"}, none, "TEST", "", "call", "FaceTime call: TEST"},
      {{}, none, "Budget plan", "Avery", "work", "Budget plan"},
      {{}, none, none, "Avery", "manual", "Talk with Avery"},
      {{"Zoom"}, none, none, "Avery", "call", "Zoom call with Avery"},
      // Repeats count once; a blank event or gist is none; so is a who of
      // only punctuation, and a who too long to be a name.
      {{"Zoom", "Slack", "Zoom"}, "  ", " ", "...", "call", "Zoom + Slack call"},
      {{}, none, none, "one two three four five six seven eight nine ten eleven", "call",
       "Call"},
      {{}, none, "  ", " ", "calendar", "Conversation"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(KeepRules::title(c.apps, c.event, c.gist, c.who, QString::fromLatin1(c.kind)), QString::fromUtf8(c.title))
        << c.title;
}

TEST(KeepRules, TheCallersNameIsKeptOnlyWhenTheCallBearsItOut) {
  const std::optional<QString> you = QStringLiteral("You");
  auto line = [](double t, const char* text, std::optional<QString> who = std::nullopt) {
    return DayLine{t, QString::fromUtf8(text), std::move(who), std::nullopt};
  };
  const std::optional<QString> avery = QStringLiteral("Avery");
  struct Case {
    const char* what;
    std::vector<DayLine> lines;
    std::optional<QString> candidate;
    const char* kept;  // the name kept, or none
  };
  // Over a 600-second call, a name counts when said three times before the last half minute or in
  // a self-introduction by the far side; a single mention, mentions only in the last thirty
  // seconds, the owner's own introduction, a match inside a longer word and a bare initial do not.
  // The candidate is trimmed and loses its trailing period.
  const Case cases[] = {
      {"one mention in the sign-off",
       {line(0, "hello"), line(60, "the order"), line(120, "shipping"), line(570, "thanks Avery, bye")}, avery, nullptr},
      {"three mentions before the last half minute",
       {line(0, "Avery, hi"), line(100, "so Avery said"), line(300, "right, Avery"), line(590, "goodbye")}, avery, "Avery"},
      {"an early self-introduction",
       {line(0, "hi, this is Avery from the store"), line(595, "bye")}, avery, "Avery"},
      {"a self-introduction after a hello, with a curly apostrophe",
       {line(0, "hello?"), line(100, "hi, it\u2019s Avery"), line(595, "bye")}, avery, "Avery"},
      {"Avery speaking", {line(0, "hello?"), line(100, "Avery speaking."), line(595, "bye")}, avery, "Avery"},
      {"one mention", {line(200, "ask Avery")}, avery, nullptr},
      {"repeats only in the last half minute",
       {line(0, "hello"), line(570, "Avery, Avery"), line(590, "bye Avery")}, avery, nullptr},
      {"the owner introducing themselves", {line(0, "this is Avery", you), line(100, "hi there")}, avery, nullptr},
      {"a far-side introduction after the owner's",
       {line(0, "this is Sam", you), line(10, "and my name is Avery")}, QStringLiteral(" Avery Lane. "), "Avery Lane"},
      {"a name inside a longer word", {line(0, "Averyone"), line(10, "Averyx")}, avery, nullptr},
      {"no candidate", {line(0, "this is Avery"), line(10, "Avery")}, std::nullopt, nullptr},
      {"an initial", {line(0, "this is A."), line(10, "A. A.")}, QStringLiteral("A."), nullptr},
      {"no lines", {}, avery, nullptr},
  };
  for (const Case& c : cases)
    EXPECT_EQ(KeepRules::callWho(c.candidate, c.lines, 600),
              c.kept ? std::optional<QString>(QString::fromUtf8(c.kept)) : std::nullopt)
        << c.what;
  // The sign-off mention alone is not enough, so the phone title falls back to the gist.
  EXPECT_EQ(KeepRules::title({"Phone"}, std::nullopt, QStringLiteral("TEST order"),
                             KeepRules::callWho(avery, cases[0].lines, 600), "call"),
            "Phone call: TEST order");
}
