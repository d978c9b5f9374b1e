#pragma once
#include "calendar/CalendarEvent.h"
#include "daygraph/GraphFile.h"

#include <QString>
#include <optional>
#include <vector>

// Whether the voice that holds the floor is plausibly giving a talk, and what
// the talk and its speaker are called. Pure.
namespace DayGraph {
// A label that is empty or begins "Voice " is an unknown voice.
bool isAnonymous(const QString& label);

// The name the lead introduced itself with ("my name is …", "I'm First
// Last") in the first 60 lines, outside quotes; nothing otherwise.
std::optional<QString> selfIntroduced(const std::vector<Line>& lines, const QString& lead);

// A lead that introduced itself, or an unknown voice inside a calendar event.
bool talkPlausible(const QString& lead, const std::vector<Line>& lines, const std::vector<CalendarEvent>& events,
                   double from, double to);

// Marks the conversation a talk and sets its event, speaker and title.
void nameTalk(Conversation& conversation, const QString& lead, const std::vector<CalendarEvent>& events,
              bool badTitle);
}  // namespace DayGraph
