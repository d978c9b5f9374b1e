#pragma once
#include "dayrecord/AppendBacklog.h"
#include "dayrecord/DayMemory.h"
#include "dayrecord/LiveTranscripts.h"

#include <map>
#include <utility>
#include <vector>
#include <functional>

// What only the day record's io queue touches: the lines a full disk
// refused and the live Markdown transcripts.
struct DayMemory::IOState {
  AppendBacklog backlog;
  LiveTranscripts transcripts;
  // Day files whose lines wait in the backlog, by path: (root, day). Their
  // Markdown is rendered again once the lines are written.
  std::map<QString, std::pair<QString, QString>> waitingDays;
  // Rewrites of a forget the disk refused, tried again until they succeed.
  std::vector<std::function<bool()>> rewrites;

  // Everything that waits, let go (the record was deleted).
  void clear() {
    backlog.clear();
    transcripts.clear();
    waitingDays.clear();
    rewrites.clear();
  }
};
