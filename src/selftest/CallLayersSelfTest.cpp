/*
 * Holds the call-layer fixtures. The phrase cover decides what part of a heard phrase no
 * transcriber has written yet. The layered baseline holds layered phrases for a time and emits
 * only those the split transcribers did not carry. Every check feeds fixed sentences and fixed
 * second counts, so each outcome is exact, and each check's message states the rule it holds.
 */
#include "selftest/CallLayersSelfTest.h"

#include "capture/LayerCover.h"
#include "capture/LayeredBaseline.h"
#include "capture/SplitAudio.h"

namespace CallLayersSelfTest {
namespace {
const QString kEscrow = QStringLiteral("We closed the two villas in Tulum last week and the third one is in escrow");

void phraseCover(const SelfTestCheck& check) {
  const QStringList coverA{kEscrow, QString()};
  const QStringList coverB{kEscrow, QStringLiteral("um yeah so")};
  // Every check passes the same third argument, 6. missed returns nothing when the phrase counts
  // as covered, and otherwise returns the uncovered text.
  auto missed = [](const QString& phrase, const QStringList& cover) { return LayerCover::missed(phrase, cover, 6); };

  // The phrase is lowercased while the cover is capitalised, so this check expects the match to
  // ignore case.
  check(!missed(QStringLiteral("we closed the two villas in tulum last week"), coverA),
        QStringLiteral("layered: a phrase the call's transcriber already wrote is not written twice"));
  check(missed(QStringLiteral("Um but so hi everybody, um I'm Dorian. We met Sara in Istanbul."), coverB).has_value(),
        QStringLiteral("decoy: a phrase neither split transcriber wrote is kept, small shared words or not (Nov 20, "
                       "12:05pm)"));
  const auto reply = missed(
      QStringLiteral("we closed the two villas in tulum last week great what is blocking the third villa today"), coverA);
  // The returned text goes into the message, so a failing line shows what came back.
  check(reply == QStringLiteral("great what is blocking the third villa today"),
        QStringLiteral("layered: a reply inside a phrase the other side mostly said is kept on its own (") +
            reply.value_or(QStringLiteral("nil")) + QStringLiteral(")"));
  check(!missed(QStringLiteral("we closed the two villas in tulum last week okay great"), coverA),
        QStringLiteral("control: two stray words beside a carried phrase add nothing"));
  // "Yeah." is inside the filler line of coverB, while "No." appears in neither cover.
  check(missed(QStringLiteral("No."), coverB) == QStringLiteral("No.") && !missed(QStringLiteral("Yeah."), coverB),
        QStringLiteral("layered: a one-word reply nothing wrote is kept; one already written is not doubled"));
  check(!missed(QStringLiteral("send the signed lease tomorrow"), {QStringLiteral("send the signed release tomorrow")}),
        QStringLiteral("control: two hearings of one short sentence that differ by a word are one line, not two"));
  check(missed(QStringLiteral("we closed the two villas in tulum last week yes send the contract"), coverA) ==
            QStringLiteral("yes send the contract"),
        QStringLiteral("layered: a three-word reply heard as the tail of the other side's sentence is kept"));
  check(missed(QStringLiteral("so the third one is what I wanted to ask you about before we wrap up today"), coverA)
            .has_value(),
        QStringLiteral("decoy: a different sentence that shares a pair of small words with the cover is still kept"));
}

void collectInto(LayeredBaseline& baseline, QStringList& texts) {
  // The lambda holds the list by reference, so the list must outlive every later tick; each caller
  // declares it before the baseline.
  baseline.emit = [&texts](const QString& text, double) { texts << text; };
}

void baseline(const SelfTestCheck& check) {
  struct Emitted {
    QString text;
    double t;
  };
  std::vector<Emitted> first;
  LayeredBaseline one;
  one.emit = [&first](const QString& text, double t) { first.push_back({text, t}); };
  one.layeredFinal(QStringLiteral("we closed the two villas in tulum last week"), 100);
  // As the check messages describe it, an in-progress phrase goes in the third argument; at 310 a
  // finished phrase goes in the second.
  one.splitHeard(QStringLiteral("call"), QString(), QStringLiteral("We closed the two villas in Tulum last week"), 101);
  one.layeredFinal(QStringLiteral("hi everybody I am Dorian and we met in Istanbul"), 102);
  one.tick(104);
  check(first.empty(), QStringLiteral("control: the baseline waits %1 seconds before it decides")
                           .arg(static_cast<int>(LayeredBaseline::hold)));
  // Nothing may come out at 104, yet the second layered phrase must come out by 109, stamped with
  // its own time, 102, rather than the tick's.
  one.tick(109);
  check(first.size() == 1 && first[0].text.contains(QStringLiteral("Dorian")) && first[0].t == 102,
        QStringLiteral("layered: the phrase still in progress on the call's transcriber is cover; the room's missed "
                       "phrase is written, at its own time"));
  // Layered words are 9 from the first phrase plus 10 from the second, making 19; the call side
  // counts the 9 words of its in-progress phrase.
  check(one.layeredWords(0) == 19 && one.words(QStringLiteral("call"), 0, 109) == 9 &&
            one.words(QStringLiteral("me"), 0, 109) == 0,
        QStringLiteral("baseline: words are counted per transcriber"));

  QStringList second;
  LayeredBaseline two;
  collectInto(two, second);
  two.splitHeard(QStringLiteral("me"), QString(), QStringLiteral("the deposit for the villa is due on friday"), 200);
  two.layeredFinal(QStringLiteral("the deposit for the villa is due on Friday"), 201);
  two.tick(208);
  check(second.isEmpty(), QStringLiteral("control: a phrase the You transcriber is still hearing is given time to finish"));
  // Three more ticks take the You phrase well past any wait. The layered phrase is then emitted
  // anyway, and the stale phrase drops to zero words.
  for (double t : {214.0, 222.0, 230.0}) two.tick(t);
  check(second.size() == 1 && two.words(QStringLiteral("me"), 0, 230) == 0,
        QStringLiteral("decoy: a You transcriber stalled mid-phrase cannot hold those words back, and its stale phrase "
                       "stops counting as words written"));

  QStringList third;
  LayeredBaseline three;
  collectInto(three, third);
  three.splitHeard(QStringLiteral("me"), QString(), QStringLiteral("the deposit for the villa is due"), 300);
  three.layeredFinal(QStringLiteral("the deposit for the villa is due on Friday"), 301);
  three.tick(308);
  // The You transcriber finishes the phrase at 310, after the wait has begun; the later ticks must
  // find it covered and emit nothing.
  three.splitHeard(QStringLiteral("me"), QStringLiteral("The deposit for the villa is due on Friday."), QString(), 310);
  three.tick(314);
  three.tick(330);
  check(third.isEmpty(), QStringLiteral("control: when the You transcriber finishes the phrase late, it is not written twice"));
}
}  // namespace

void run(const SelfTestCheck& check) {
  // The two-channel audio checks run before the phrase cover and baseline fixtures.
  SplitAudio::selftest(check);
  phraseCover(check);
  baseline(check);
}
}  // namespace CallLayersSelfTest
