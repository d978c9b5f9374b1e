#pragma once
#include "dayrecord/DayLine.h"

#include <QString>
#include <vector>

// A day's conversation as reviews, keeps and imports group it.
struct DayConversation {
  double id = 0;  // the start, as the grouping gives it
  double from = 0;
  double to = 0;
  std::vector<DayLine> lines;
  QString title;
  QString summary;  // empty until the review has summarised it
  bool kept = false;
};
