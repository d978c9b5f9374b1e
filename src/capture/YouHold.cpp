/*
 * Holds back microphone phrases that may be the speakers' echo of the call. It later compares each
 * one with the call transcript around the time it was heard, to decide what the owner actually
 * said. heard either emits a phrase at once or holds it. tick, called repeatedly with the current
 * time and a call-text reader, settles each held phrase once it has waited long enough: it emits
 * the kept text and reports the dropped token count through left. flush settles everything at
 * once.
 */
#include "capture/YouHold.h"

#include "capture/LayerCover.h"
#include "dayrecord/VoiceCommand.h"

#include <QSet>
#include <algorithm>
#include <cmath>

namespace {
constexpr int coverRun = 6;

int tokenCount(const QString& text) { return static_cast<int>(LayerCover::tokens(text).size()); }

// Whether `needle` stands in `hay` as consecutive tokens in the same order.
bool runOf(const QStringList& needle, const QStringList& hay) {
  for (qsizetype i = 0; i + needle.size() <= hay.size(); ++i) {
    bool all = true;
    for (qsizetype j = 0; j < needle.size() && all; ++j) all = hay[i + j] == needle[j];
    if (all) return true;
  }
  return false;
}
}  // namespace

const QStringList& YouHold::negations() {
  static const QStringList list{
      QStringLiteral("not"),    QStringLiteral("never"),   QStringLiteral("no"),     QStringLiteral("nothing"),
      QStringLiteral("nobody"), QStringLiteral("none"),    QStringLiteral("cannot"), QStringLiteral("don"),
      QStringLiteral("didn"),   QStringLiteral("doesn"),   QStringLiteral("isn"),    QStringLiteral("wasn"),
      QStringLiteral("won"),    QStringLiteral("shouldn"), QStringLiteral("wouldn"), QStringLiteral("couldn"),
      QStringLiteral("aren"),   QStringLiteral("weren"),   QStringLiteral("haven"),  QStringLiteral("hasn"),
      QStringLiteral("t")};
  return list;
}

void YouHold::heard(const QString& phrase, double at, bool callActive) {
  const QString text = phrase.trimmed();
  if (text.isEmpty()) return;
  // A command is held even when the levels say the call is quiet: the
  // speakers' echo of a far-side command can be louder than the call audio.
  if (callActive || VoiceCommand::parse(text)) {
    held_.push_back(Held{at, text, 0});
    return;
  }
  if (emit) emit(text, at);
}

YouHold::Window YouHold::window(const QString& phrase, double at) {
  // Phrases under four tokens get a window of 6 s on each side. Longer ones reach back lookback
  // seconds and forward 12 s.
  if (tokenCount(phrase) < 4) return {at - 6, at + 6};
  return {at - lookback, at + 12};
}

std::optional<QString> YouHold::mine(const QString& phrase, const QString& call) {
  const QString text = phrase.trimmed();
  const QStringList ours = LayerCover::tokens(text);
  const QStringList theirs = LayerCover::tokens(call);
  // A phrase with no tokens yields nothing. An empty call transcript means none of the phrase can
  // be echo.
  if (ours.isEmpty()) return std::nullopt;
  if (theirs.isEmpty()) return text;
  const QSet<QString> callSet(theirs.begin(), theirs.end());
  // The owner said the opposite of what the call audio said.
  for (const QString& t : ours)
    if (negations().contains(t) && !callSet.contains(t)) return text;
  // Phrases of over three tokens get whatever LayerCover::missed leaves. A shorter phrase is
  // dropped only as an exact consecutive run: "yes okay" against call "okay yes okay" is dropped,
  // but against "okay" it is kept, since the call is shorter.
  if (ours.size() > 3) return LayerCover::missed(text, {call}, coverRun);
  if (theirs.size() < ours.size()) return text;
  return runOf(ours, theirs) ? std::nullopt : std::optional<QString>(text);
}

bool YouHold::farSideSaid(const QString& command, const QString& call) {
  const std::optional<VoiceCommand> mine = VoiceCommand::parse(command);
  const std::optional<VoiceCommand> theirs = VoiceCommand::parse(call);
  return mine && theirs && mine->kind == theirs->kind;
}

bool YouHold::settleCommand(const Held& h, double now, const CallText& call) {
  const double since = h.t - echoBefore, until = h.t + echoAfter;
  const int n = tokenCount(h.text);
  // The same kind of command in the call's echo window drops the held one, and all its tokens are
  // reported through left.
  if (call && farSideSaid(h.text, call(true, since, until))) {
    if (left) left(n, h.t);
    return true;
  }
  // The call's transcriber lags by its own amount: its copy counts until it
  // has written past the stretch, or for `commandLongest` at most.
  const bool writtenPast = call && !call(false, until + 0.001, now).isEmpty();
  // The command stays held until commandLongest has passed. It settles earlier once hold has
  // passed and the call already has text after the window's end.
  if (now - h.t < commandLongest && !(writtenPast && now - h.t >= hold)) return false;
  if (emit) emit(h.text, h.t);
  return true;
}

void YouHold::tick(double now, const CallText& call) {
  std::vector<Held> kept;
  for (const Held& h : held_) {
    if (VoiceCommand::parse(h.text)) {
      if (!settleCommand(h, now, call)) kept.push_back(h);
      continue;
    }
    // Each retry adds one hold: a phrase first waits hold, and after one retry it waits 2 × hold.
    if (now - h.t < (h.tries + 1) * hold) {
      kept.push_back(h);
      continue;
    }
    const Window w = window(h.text, h.t);
    const std::optional<QString> first = mine(h.text, call ? call(false, w.since, w.until) : QString());
    // While retries remain and the time is within 4 s of the window's end, the two reader modes
    // are compared. Differing answers mean the call text is still changing, so the phrase waits
    // another round.
    if (h.tries < retries && now <= w.until + 4) {
      // The call's transcriber may still be writing that stretch.
      const std::optional<QString> second = mine(h.text, call ? call(true, w.since, w.until) : QString());
      if (first != second) {
        kept.push_back(Held{h.t, h.text, h.tries + 1});
        continue;
      }
    }
    const int n = tokenCount(h.text);
    const int m = first ? tokenCount(*first) : 0;
    // A phrase with no tokens is dropped silently. Otherwise n − m dropped tokens go to left, and
    // any kept part is emitted.
    if (!first && n == 0) continue;
    if (!first || m < n)
      if (left) left(n - m, h.t);
    if (first && emit) emit(*first, h.t);
  }
  held_ = std::move(kept);
}

void YouHold::flush(const CallFinals& call) {
  // The list is taken out first, so anything held during the emits lands in a fresh list.
  const std::vector<Held> all = std::move(held_);
  held_.clear();
  for (const Held& h : all) {
    if (VoiceCommand::parse(h.text)) {
      const bool theirs = call && farSideSaid(h.text, call(h.t - echoBefore, h.t + echoAfter));
      if (!theirs && emit) emit(h.text, h.t);
      continue;
    }
    const Window w = window(h.text, h.t);
    if (const auto answer = mine(h.text, call ? call(w.since, w.until) : QString()); answer && emit) emit(*answer, h.t);
  }
}

bool YouHold::callActive(const LevelBook& book, const QString& phrase, double up) {
  // Example: 5 tokens look back 7 s, 20 tokens look back 8 + 3 = 11 s, and 100 tokens are capped
  // at 30 + 3 = 33 s.
  const double d = 0.4 * tokenCount(phrase);
  const double back = d >= 4 ? std::min(d, 30.0) + 3 : 7;
  const auto from = static_cast<long long>(up - back);
  const auto to = static_cast<long long>(up);
  if (book.callQuiet(from, to)) return false;
  return talkerLevel(book.seconds(QStringLiteral("sys"), from, to), book.seconds(QStringLiteral("sys"), to - 300, to));
}

bool YouHold::talkerLevel(const std::vector<LevelBook::Sec>& window, const std::vector<LevelBook::Sec>& call) {
  std::vector<float> talking;
  for (const LevelBook::Sec& s : call)
    if (s.db > -50) talking.push_back(s.db);
  // With no speech of the call yet to compare with, any call sound counts.
  if (talking.size() < 8) return true;
  std::sort(talking.begin(), talking.end());
  // The typical level is the median of call seconds above −50 dB.
  const float typical = talking[talking.size() / 2];
  if (window.empty()) return true;
  std::vector<float> levels;
  for (const LevelBook::Sec& s : window) levels.push_back(s.db);
  std::sort(levels.begin(), levels.end());
  // This picks the middle of the loudest half. With six seconds, k = 3 and index 4 is the second
  // loudest; with two, the loudest. It must reach typical − 12 dB, e.g. −32 dB when typical is
  // −20.
  const std::size_t k = levels.size() < 3 ? 1 : levels.size() / 2;
  const std::size_t loudFrom = levels.size() > k ? levels.size() - k : 0;
  const std::size_t at = std::min(loudFrom + k / 2, levels.size() - 1);
  return levels[at] >= typical - 12;
}
