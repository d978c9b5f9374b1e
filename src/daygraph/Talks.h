#pragma once
#include "daygraph/GraphFile.h"
#include "dayrecord/DayConversation.h"

#include <QString>
#include <functional>
#include <map>
#include <optional>
#include <vector>

// Talks: spans in which one voice holds the floor while the owner listens,
// and the neighbouring pieces that belong to the same talk. Pure.
namespace DayGraph {
inline constexpr double talkMin = 600;
inline constexpr double talkLeadShare = 0.7;
inline constexpr double talkOwnerMax = 0.1;
inline constexpr double talkJoinGap = 120;
inline constexpr double keptTouch = 5;
inline constexpr double talkLeadMinSeconds = 240;
inline constexpr double talkLeadMinSpan = 0.25;  // of the span
inline constexpr double stubSeconds = 30;
inline constexpr size_t stubLines = 2;

using SpeakerSeconds = std::map<QString, double>;
using IsOwner = std::function<bool(const QString& label)>;

// Seconds spoken per label (end minus start of each line); unlabelled lines
// count for nothing.
SpeakerSeconds speakerSeconds(const std::vector<Line>& lines);

// The voice that leads a talk over `duration` seconds, or nothing.
std::optional<QString> talkLead(const SpeakerSeconds& seconds, double duration, const IsOwner& isOwner);

// A day conversation with its graph lines.
struct Piece {
  DayConversation conversation;
  std::vector<Line> lines;
};

struct JoinedPiece {
  DayConversation conversation;
  std::vector<Line> lines;
  std::optional<QString> lead;  // absent when the run is no talk
  bool joined = false;          // a whole piece after the first was joined in
};

// At most 2 lines and under 30 s.
bool isStub(const DayConversation& c);

// Joins each talk with the pieces after it that carry it on, in time order.
using Blocked = std::function<bool(const DayConversation& earlier, const DayConversation& later)>;
std::vector<JoinedPiece> joinTalks(const std::vector<Piece>& pieces, const IsOwner& isOwner, const Blocked& blocked);

// One kept meeting of the day as the build reads it.
struct KeptRow {
  double from = 0;
  double to = 0;
  QString title;
  bool isCall = false;
};

// Whether the kept meetings forbid joining a (earlier) and b (later): a call
// on one side only or in the gap, or the two in different kept stretches.
bool keptEdgeBlocks(const DayConversation& a, const DayConversation& b, const std::vector<KeptRow>& kept);

// The build's rule: no join across a kept flag, a confidential edge, a
// confidential gap, or a kept edge. `covers` answers whether a confidential
// span overlaps [from, to].
using Covers = std::function<bool(double from, double to)>;
bool blocked(const DayConversation& a, const DayConversation& b, const std::vector<KeptRow>& kept,
             const Covers& covers);
}  // namespace DayGraph
