/*
 * Checks the talk logic against fixed cases: the lead rule, joining neighbouring pieces, kept-edge
 * blocking, self-introductions, plausibility, naming and calendar titles. Helpers build pieces and
 * conversations with predictable timing. Each group runs its cases and reports each outcome with
 * its message through the Check callback. talkSelftest runs the groups in a set order. The groups
 * share only constant fixtures, so no group's result feeds another.
 */
#include "daygraph/TalkSelfTest.h"

#include "daygraph/EventNames.h"
#include "daygraph/TalkNaming.h"
#include "daygraph/Talks.h"

#include <initializer_list>
#include <utility>

namespace DayGraph {
namespace {
using Check = std::function<void(bool, const QString&)>;
using Spoken = std::initializer_list<std::pair<const char*, double>>;

// Only the exact label "You" counts as the owner in these cases.
const QString owner = QStringLiteral("You");
bool ownerTest(const QString& label) { return label == owner; }
// Lets speech alone decide each join.
bool neverBlocked(const DayConversation&, const DayConversation&) { return false; }

// A piece from..to whose speech runs back to back from its start in lines of
// at most 10 s, one speaker after the other.
Piece piece(double from, double to, Spoken spoken, bool kept = false) {
  // Each chunk's line is stamped at its end, with its start beside it, and the conversation gets a
  // matching line with no speaker. Example: Voice A for 25 s from 0 gives lines ending at 10, 20
  // and 25. A label given 0 s adds no line, and speech that sums below to - from leaves the rest
  // of the span silent.
  Piece p{{from, from, to, {}, QString(), QString(), kept}, {}};
  double at = from;
  for (const auto& [label, seconds] : spoken) {
    for (double left = seconds; left > 0; left -= 10) {
      const double length = std::min(10.0, left);
      p.lines.push_back({at + length, at, QStringLiteral("x"), QString::fromUtf8(label)});
      p.conversation.lines.push_back({at + length, QStringLiteral("x"), std::nullopt, std::nullopt});
      at += length;
    }
  }
  return p;
}

// One line without a speaker, ending 1 s after the start.
Piece stub(double from) {
  // The piece line runs from..from+1 with an empty speaker, so the stub holds one second of
  // unattributed speech.
  return {{from, from, from + 1, {{from + 1, QStringLiteral("x"), std::nullopt, std::nullopt}}, QString(), QString(), false},
          {{from + 1, from, QStringLiteral("x"), QString()}}};
}

// A conversation without lines, for the kept edges.
DayConversation span(double from, double to, std::vector<double> lineTimes = {}) {
  // The lines carry only times, so a case can test whether a short span with several lines still
  // counts as a stub.
  DayConversation c{from, from, to, {}, QString(), QString(), false};
  for (double t : lineTimes) c.lines.push_back({t, QStringLiteral("x"), std::nullopt, std::nullopt});
  return c;
}

// Each case maps spoken seconds per label and a span length to the expected lead; an empty lead
// means none, compared through value_or. Boundary cases sit on the bars: 240 of 960 s is 0.25, and
// the owner's 100 of 1000 spoken seconds is 0.10. 700 of 1000 spoken seconds is 0.70 over a 600 s
// span, so spoken time may exceed the span.
void talkRule(const Check& check) {
  const struct {
    Spoken spoken;
    double duration;
    const char* lead;  // empty: no talk
    const char* message;
  } cases[] = {
      {{{"Voice A", 963}, {"Voice B", 3}, {"You", 0}}, 3300, "Voice A",
       "talk rule: one voice holding 99% of 55 minutes is a talk"},
      {{{"Voice A", 551}, {"You", 120}, {"Voice B", 34}}, 840, "",
       "decoy: the owner holding 17% of the speech is no talk"},
      {{{"Voice A", 300}, {"Voice B", 280}}, 1800, "", "decoy: two voices sharing the floor is no talk"},
      {{{"Voice A", 400}}, 420, "", "decoy: seven minutes are no talk"},
      {{{"Voice A", 20}}, 900, "", "decoy: 20 s of one voice over 15 minutes is no talk"},
      {{{"Voice A", 240}}, 960, "Voice A", "talk rule: 240 s over 960 s is exactly on the bar"},
      {{{"Voice A", 900}, {"You", 100}}, 1000, "Voice A", "talk rule: the owner holding exactly 10% still passes"},
      {{{"Voice A", 700}, {"Voice B", 300}}, 600, "Voice A", "talk rule: exactly 70% over exactly 600 s passes"},
  };
  for (const auto& c : cases) {
    SpeakerSeconds seconds;
    for (const auto& [label, s] : c.spoken) seconds[QString::fromUtf8(label)] = s;
    const auto lead = talkLead(seconds, c.duration, ownerTest);
    check(lead.value_or(QString()) == QString::fromUtf8(c.lead), QString::fromUtf8(c.message));
  }
}

void joining(const Check& check) {
  // Shared first piece: 881 s of Voice A over 0..1144, about 77 %.
  const Piece first = piece(0, 1144, {{"Voice A", 881}});
  // Blocks only the pair whose first piece starts at from and whose second starts at to.
  const auto notAcross = [](double from, double to) {
    return [from, to](const DayConversation& a, const DayConversation& b) { return a.from == from && b.from == to; };
  };
  const auto keptDiffer = [](const DayConversation& a, const DayConversation& b) { return a.kept != b.kept; };
  // Worked edges: "six minutes apart" is a 356 s gap after 1144. In the owner case, the joined
  // speech is 620 + 600 + 500 = 1720 s, and the owner's 500 s make 29 %, past a fifth.
  const struct {
    std::vector<Piece> pieces;
    Blocked blocked;
    int results;  // -2: at least two
    const char* message;
  } cases[] = {
      {{stub(0), piece(2, 1029, {{"Voice A", 959}, {"Voice B", 5}}), piece(1041, 1698, {{"Voice A", 604}}),
        piece(1702, 3258, {{"Voice A", 960}, {"Voice C", 31}, {"Voice D", 25}})},
       neverBlocked, 1, "joining: a stub and three parts of one talk make one talk"},
      {{piece(0, 1144, {{"Voice A", 881}, {"Voice B", 60}}), piece(1153, 2016, {{"Voice A", 543}, {"You", 118}})},
       neverBlocked, 1, "joining: the speaker's own questions and answers join the talk"},
      {{first, piece(1153, 2016, {{"Voice B", 600}})}, neverBlocked, 2,
       "decoy: the next speaker's talk stays separate"},
      {{first, piece(1500, 2400, {{"Voice A", 700}})}, neverBlocked, 2, "decoy: six minutes apart is too far to join"},
      {{first, piece(1153, 2016, {{"Voice A", 300}, {"You", 500}})}, neverBlocked, 2,
       "decoy: a conversation the owner leads after a talk stays its own"},
      {{piece(0, 1144, {{"Voice A", 881}, {"Voice B", 60}}),
        piece(1153, 2016, {{"Voice A", 543}, {"You", 118}}, true)},
       keptDiffer, 2, "decoy: a kept piece never joins one that is not kept"},
      {{piece(0, 300, {{"Voice A", 200}, {"You", 100}}), piece(310, 900, {{"Voice A", 500}})}, neverBlocked, 2,
       "decoy: what is no talk never joins what follows"},
      {{first, stub(1150)}, neverBlocked, 2, "decoy: a trailing stub stays apart"},
      {{first, piece(1153, 2016, {{"Voice A", 300}, {"Voice B", 300}})}, neverBlocked, 2,
       "decoy: half of the next piece does not lead it"},
      {{piece(0, 700, {{"Voice A", 620}}), piece(705, 2400, {{"Voice A", 600}, {"You", 500}})}, neverBlocked, 2,
       "decoy: the owner past a fifth of the joined speech stops the join"},
      {{first, stub(1150), piece(1153, 2016, {{"Voice A", 700}})}, notAcross(0, 1153), -2,
       "decoy: a stub never carries a talk across an edge its neighbours may not cross"},
      {{}, neverBlocked, 0, "joining: no pieces give no talks"},
  };
  // ownerTest is the same in every case; only the pieces and the blocker vary.
  for (const auto& c : cases) {
    const auto out = joinTalks(c.pieces, ownerTest, c.blocked);
    const int n = static_cast<int>(out.size());
    check(c.results == -2 ? n >= 2 : n == c.results, QString::fromUtf8(c.message));
  }

  // The three parts behind the stub join into one talk. A stub alone in front, checked next,
  // leaves joined unset.
  const auto whole = joinTalks({stub(0), piece(2, 1029, {{"Voice A", 959}, {"Voice B", 5}}),
                                piece(1041, 1698, {{"Voice A", 604}}),
                                piece(1702, 3258, {{"Voice A", 960}, {"Voice C", 31}, {"Voice D", 25}})},
                               ownerTest, neverBlocked);
  check(whole.size() == 1 && whole[0].conversation.from == 0 && whole[0].conversation.to == 3258 &&
            whole[0].lead == QStringLiteral("Voice A") && whole[0].joined,
        QStringLiteral("joining: the joined talk runs 0-3258, led by its voice, marked joined"));
  const auto fronted = joinTalks({stub(0), piece(2, 1029, {{"Voice A", 959}})}, ownerTest, neverBlocked);
  check(fronted.size() == 1 && !fronted[0].joined,
        QStringLiteral("joining: a stub in front alone does not mark the talk joined"));
  // Joined, the span would be 0..1080 and 240 s only 22 %. The piece alone runs 960 s, exactly 25
  // %, so the stub stays out and leads nothing.
  const auto stretched = joinTalks({stub(0), piece(120, 1080, {{"Voice A", 240}})}, ownerTest, neverBlocked);
  check(stretched.size() == 2 && !stretched[0].lead && stretched[1].lead == QStringLiteral("Voice A"),
        QStringLiteral("decoy: a stub that would pull the voice below a quarter of the span stays apart"));
}

void keptEdges(const Check& check) {
  // a ends at 1100 and b starts at 1110, leaving a 10 s gap between them.
  const DayConversation a = span(100, 1100), b = span(1110, 2000);
  const QString call = QStringLiteral("Zoom call with Nora");
  // Each case gives a, the kept rows and whether joining a to b is blocked. A row carries a span,
  // a title and a flag that is set on the call rows. b comes last so most cases can leave it out.
  const struct {
    DayConversation a;
    std::vector<KeptRow> rows;
    bool blocks;
    const char* message;
    DayConversation b;
  } cases[] = {
      {a, {{100, 1105, "", false}, {1105, 2000, "", false}}, false, "kept edges: two touching rows are one stretch"},
      {a, {{100, 1105, "", false}, {1105, 2000, call, true}}, true, "kept edges: a call over one side only blocks"},
      {a, {{100, 1100, "", false}}, true, "kept edges: a kept row ending with the first piece blocks"},
      {a, {{100, 2000, "", false}, {1105, 2000, call, true}}, true, "kept edges: a broad row never hides a call"},
      {a, {{1102, 1108, call, true}}, true, "kept edges: a call in the gap blocks"},
      {span(1101, 1125, {1102, 1110, 1120}), {{1300, 2000, "", false}}, true,
       "kept edges: three lines are no stub even in 24 s", span(1300, 2000)},
      {a, {{100, 1100, "", false}, {1500, 2000, "", false}}, true, "kept edges: two separate kept rows block"},
      {a, {}, false, "kept edges: no kept rows block nothing"},
      {a, {{100, 1105, "", false}, {1160, 2000, "", false}}, true, "kept edges: rows 55 s apart are two stretches"},
      {a, {{1105, 2000, "", false}, {100, 1105, "", false}}, false, "kept edges: rows are sorted before merging"},
      {a, {{50, 400, "", false}, {400, 2000, "", false}}, false, "kept edges: both pieces in one stretch may join"},
      {span(1101, 1102), {{100, 1100, "", false}, {1104, 2000, "", false}}, false,
       "kept edges: rows within 5 s are one stretch"},
      {span(800, 1090), {{1104, 2000, "", false}}, true, "kept edges: a stretch outside a kept row stays apart"},
  };
  // A case whose b has no positive end falls back to the shared b. Worked gaps: 1100 to 1104 is 4
  // s, under 5, so the rows are one stretch; 1105 to 1160 is 55 s, so they are two. The three-line
  // span 1101..1125 is 24 s long.
  for (const auto& c : cases)
    check(keptEdgeBlocks(c.a, c.b.to > 0 ? c.b : b, c.rows) == c.blocks, QString::fromUtf8(c.message));
}

// The test span 12000..15300 falls inside both calendar events below.
const double spanFrom = 12000, spanTo = 15300;
const QString summit = QStringLiteral("Harbor Summit 2026");

// Both events run 0..32400 and are both tagged. The summit comes first, so it names any span they
// both cover.
std::vector<CalendarEvent> summitEvents() {
  CalendarEvent s, m;
  s.title = summit + QStringLiteral(" (REGISTERED)");
  m.title = QStringLiteral("Builders Meetup (REGISTERED)");
  s.start = m.start = 0;
  s.end = m.end = 32400;
  return {s, m};
}

// Each line is 5 s long, and the lines end 10 s apart from spanFrom+10. Braced initialisation runs
// left to right, so t - 5 sees the already advanced t.
std::vector<Line> said(const QString& speaker, std::initializer_list<const char*> texts) {
  std::vector<Line> lines;
  double t = spanFrom;
  for (const char* text : texts) lines.push_back({t += 10, t - 5, QString::fromUtf8(text), speaker});
  return lines;
}

const QString voiceF = QStringLiteral("Voice F");
// These lines name a product but hold no introduction phrase, so no name may come from them.
const std::initializer_list<const char*> productLines = {"I started a company almost 20 years ago.",
                                                         "We built Acme, an AI CFO."};

void introductions(const Check& check) {
  const struct {
    const char* text;
    const char* name;  // empty: none
    const char* message;
  } cases[] = {
      {"Hi everyone, I'm Nora Quint and I run engineering.", "Nora Quint", "introduction: I'm and a full name"},
      {"Hello, my name is Nora.", "Nora", "introduction: my name is and one name"},
      {"I'm Excited to be here.", "", "decoy: I'm Excited is no name"},
      {"I'm Canadian, by the way.", "", "decoy: a nationality is no name"},
      {"I'm South African, born in a city.", "", "decoy: a two-word nationality is no name"},
      {"He said 'I'm Nora Quint' and left.", "", "decoy: a single-quoted introduction is someone else's"},
      {"He said 'hi' earlier, and I'm Nora Quint.", "Nora Quint", "introduction: after a closed quote"},
      {"She said \u201chello\u201d and I'm Nora Quint.", "Nora Quint", "introduction: after closed curly quotes"},
      {"I don't mind, I'm Nora Quint.", "Nora Quint", "introduction: the apostrophe of don't is no quote"},
      {"Our assistant says \"I'm Acme Bot\" when it answers.", "", "decoy: a double-quoted introduction"},
      {"I'm Glad Today, my name is Nora Quint.", "Nora Quint", "introduction: a later one on the same line"},
  };
  for (const auto& c : cases) {
    // Each text is a single line, said by the lead.
    const auto name = selfIntroduced(said(voiceF, {c.text}), voiceF);
    check(name.value_or(QString()) == QString::fromUtf8(c.name), QString::fromUtf8(c.message));
  }
  check(!selfIntroduced(said(voiceF, productLines), voiceF),
        QStringLiteral("decoy: a product the speaker names is never the speaker"));
  check(!selfIntroduced(said(QStringLiteral("Voice G"), {"I'm Nora Quint."}), voiceF),
        QStringLiteral("decoy: another voice's introduction is not the lead's"));
  // said with no texts gives an empty list, so 60 filler lines take indices 0..59 and the
  // introduction lands at index 60, just past the last line read.
  std::vector<Line> late = said(QStringLiteral("Voice G"), {});
  for (int i = 0; i < 60; ++i) late.push_back({spanFrom + i, spanFrom + i, QStringLiteral("x"), voiceF});
  late.push_back({spanFrom + 60, spanFrom + 60, QStringLiteral("I'm Nora Quint."), voiceF});
  check(!selfIntroduced(late, voiceF), QStringLiteral("decoy: an introduction after the 60th line is not read"));
}

void plausibility(const Check& check) {
  // meetup covers the test span. The cases cover an unknown voice at an event, a known label at
  // home and at an event, an unknown voice with neither, and an unknown voice that introduces
  // itself.
  std::vector<CalendarEvent> meetup{summitEvents()[1]};
  const QString family = QStringLiteral("Ada Rowan");
  check(talkPlausible(QStringLiteral("Voice I"), {}, meetup, spanFrom, spanTo),
        QStringLiteral("talk: an unknown voice holding the floor at an event"));
  check(!talkPlausible(family, said(family, {"Let's follow up on the marketing plan."}), {}, spanFrom, spanTo),
        QStringLiteral("decoy: a known voice at home is a conversation"));
  check(!talkPlausible(family, {}, meetup, spanFrom, spanTo),
        QStringLiteral("decoy: a known voice at an event is a conversation"));
  check(!talkPlausible(QStringLiteral("Voice H"), {}, {}, spanFrom, spanTo),
        QStringLiteral("decoy: an unknown voice with no event and no introduction"));
  check(talkPlausible(QStringLiteral("Voice J"), said(QStringLiteral("Voice J"), {"Hi everyone, my name is Nora Quint."}),
                      {}, spanFrom, spanTo),
        QStringLiteral("talk: a voice that introduces itself"));
}

void naming(const Check& check) {
  // A conversation over the test span with the given title and lines.
  const auto conversation = [](const QString& title, std::vector<Line> lines = {}) {
    Conversation c{spanFrom, spanFrom, spanTo, title, QString(), QString(), QStringLiteral("in person")};
    c.lines = std::move(lines);
    return c;
  };
  Conversation known = conversation(QStringLiteral("Scaling"));
  nameTalk(known, QStringLiteral("Nora Quint"), {}, false);
  check(known.who == QStringLiteral("Nora Quint") && known.title == QStringLiteral("Talk: Scaling") && known.talk == true,
        QStringLiteral("talk naming: a known speaker and the model's title"));

  Conversation bad = conversation(QStringLiteral("Dorian day"));
  // With the title marked bad, the first event's name, stripped of its tag, titles the talk.
  nameTalk(bad, voiceF, summitEvents(), true);
  check(bad.title == QStringLiteral("Talk at ") + summit, QStringLiteral("talk naming: a bad title gives way to the event"));

  Conversation product = conversation(QStringLiteral("Founding Acme and raising money"), said(voiceF, productLines));
  // This preset who is overwritten: with no introduction and an anonymous lead, the event form
  // wins.
  product.who = QStringLiteral("Acme");
  nameTalk(product, voiceF, summitEvents(), false);
  check(product.title == QStringLiteral("Talk: Founding Acme and raising money") &&
            product.who == QStringLiteral("Speaker at ") + summit && product.talk == true && product.event == summit,
        QStringLiteral("talk naming: a product named in the talk is never its speaker"));

  Conversation titled = conversation(QStringLiteral("TALKS we liked"));
  // The title starts with "talk" in any case, so it stays, yet who and event are still set.
  nameTalk(titled, voiceF, summitEvents(), false);
  check(titled.title == QStringLiteral("TALKS we liked") && titled.talk == true && titled.event == summit &&
            titled.who == QStringLiteral("Speaker at ") + summit,
        QStringLiteral("talk naming: a title that already says talk stays"));

  Conversation bare = conversation(QString());
  nameTalk(bare, voiceF, {}, false);
  check(bare.who == QStringLiteral("Speaker") && bare.title == QStringLiteral("Talk") && !bare.event,
        QStringLiteral("talk naming: nothing known gives Speaker and Talk"));
}

void eventNames(const Check& check) {
  // Builds a calendar entry; allDay defaults to false.
  const auto event = [](const char* title, double start, double end, bool allDay = false) {
    CalendarEvent e;
    e.title = QString::fromUtf8(title);
    e.start = start;
    e.end = end;
    e.allDay = allDay;
    return e;
  };
  const CalendarEvent dayOff = event("Day off", 0, 86400, true);
  check(eventName({event("Harbor Summit 2026 (REGISTERED)", 0, 32400), dayOff}, spanFrom, spanTo) == summit,
        QStringLiteral("event names: the conference, without its tag"));
  check(!eventName({dayOff}, spanFrom, spanTo), QStringLiteral("decoy: an all-day entry never names a span"));
  // The event 500..2000 overlaps 0..1000 by 500 s, exactly half. Starting at 500.1, the overlap is
  // 499.9 s.
  check(eventName({event("Half", 500, 2000)}, 0, 1000) == QStringLiteral("Half"),
        QStringLiteral("event names: exactly half the span counts"));
  check(!eventName({event("Less", 500.1, 2000)}, 0, 1000), QStringLiteral("decoy: a little less than half does not"));
  // A zero-length span at 100 that touches an event ending at 100.
  check(eventName({event("Touching", 0, 100)}, 100, 100) == QStringLiteral("Touching"),
        QStringLiteral("event names: a moment touching an event"));
  check(eventName({event("First", 0, 1000), event("Second", 0, 1000)}, 0, 1000) == QStringLiteral("First"),
        QStringLiteral("event names: on a tie the first event wins"));

  // Each title is paired with its cleaned form; an empty one means cleanEventTitle gives nothing,
  // compared through value_or.
  const struct {
    const char* title;
    const char* clean;  // empty: nothing left
    const char* message;
  } titles[] = {
      {"Demo day (OPTIONAL, NOT REGISTERED)", "Demo day", "event titles: a capitals tag goes"},
      {"Demo day (duplicate of the REGISTERED entry)", "Demo day", "event titles: a tag with a status word goes"},
      {"Demo day (TENTATIVE) (Duplicate of Demo)", "Demo day (TENTATIVE)",
       "event titles: a capitals tag before a duplicate-of tag stays"},
      {"Demo day (duplicate of Demo) (TENTATIVE)", "Demo day", "event titles: in the other order both go"},
      {"Dinner (Blue Harbor Club)", "Dinner (Blue Harbor Club)", "decoy: a place in mixed case stays"},
      {"(CANCELLED)", "", "decoy: a title that is only a tag names nothing"},
  };
  for (const auto& c : titles)
    check(cleanEventTitle(QString::fromUtf8(c.title)).value_or(QString()) == QString::fromUtf8(c.clean),
          QString::fromUtf8(c.message));
}
}  // namespace

// Every group reports through the same check, and no group depends on another's outcome.
void talkSelftest(const Check& check) {
  talkRule(check);
  joining(check);
  keptEdges(check);
  introductions(check);
  plausibility(check);
  naming(check);
  eventNames(check);
}
}  // namespace DayGraph
