#pragma once
#include "dayrecord/DayConversation.h"

#include <QJsonObject>
#include <QStringList>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

// A day of the record as conversations: this computer's lines and the
// phone's, each split on its own, talk both heard kept once (from the
// device the hand-off ledger names primary), kept meetings marked; and each
// conversation titled by the local model. Stateless; the model, the owner's
// names and this computer's device come from the documents' context.
namespace YesterdayBuilder {
constexpr double gap = 480;  // a longer silence ends a conversation
constexpr int minLines = 3;
constexpr double keptCover = 0.8;

std::vector<DayConversation> read(const QString& day, const QString& root);
std::vector<DayConversation> split(std::vector<DayLine> lines);

// The share of a span during which this computer was the primary device.
using Share = std::function<double(double from, double to)>;
// (this computer's, the phone's) with the copies of talk both heard removed.
std::pair<std::vector<DayConversation>, std::vector<DayConversation>> preferPrimary(
    const std::vector<DayConversation>& mine, const std::vector<DayConversation>& phone, const Share& myShare);
// Whether `c` repeats `o`: inside its span (±60 s), with most of its long
// words and some of its word triples.
bool echoes(const DayConversation& c, const DayConversation& o);
std::vector<DayConversation> dropEchoes(const std::vector<DayConversation>& convs,
                                        const std::vector<DayConversation>& others);

QString gistInstructions(const QString& owner, const std::vector<DayLine>& lines);
// The model's "other person" when the conversation names them, else "".
QString verifiedWho(const QString& who, const std::vector<DayLine>& lines, const QString& owner);
const QJsonObject& gistSchema();

struct Gist {
  QString title;
  QString summary;
  QString who;
};
// Blocks while the model answers (callers run it on the pool); nothing
// without a model, for confidential talk, or when the request fails.
std::optional<Gist> gistWho(const DayConversation& conversation, const QStringList& outline);
std::optional<std::pair<QString, QString>> gist(const DayConversation& conversation);
}  // namespace YesterdayBuilder
