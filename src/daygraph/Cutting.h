#pragma once
#include "daygraph/GraphFile.h"
#include "dayrecord/DayConversation.h"
#include "dayrecord/DayMemory.h"

#include <vector>

// Where a conversation is cut: at the edges of kept meetings inside it, and,
// for a long one, where its chapters change or the room falls silent. Pure.
namespace DayGraph {
inline constexpr double longConversation = 1800;
inline constexpr double hardPause = 240;  // a silence this long always cuts
inline constexpr double minPiece = 480;   // a shorter piece may join a neighbour
inline constexpr double continuousGap = 15;  // under this both sides are one stretch of talk
inline constexpr double keptOutside = 60;    // a kept span must leave more than this outside to cut

// The first line index of each piece, ascending, always starting with 0.
std::vector<int> pieces(const std::vector<Line>& lines, const std::vector<Topic>& topics);
// The topics inside lines [from, to), clipped and numbered from the piece's
// first line; when one of them spans 3 lines or more, only those.
std::vector<Topic> slice(const std::vector<Topic>& topics, const std::vector<Line>& lines, int from, int to);
// The conversation cut at the edges of the kept spans well inside it; each
// piece untitled. The conversation itself when nothing cuts it.
std::vector<DayConversation> splitAtKept(const DayConversation& conversation, const std::vector<DayMemory::Span>& kept);
}  // namespace DayGraph
