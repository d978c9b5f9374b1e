#pragma once
#include "app/services/DayGraph.h"
#include "core/Bundle.h"
#include "core/Dispatch.h"
#include "daygraph/Context.h"
#include "daygraph/RoomNames.h"
#include "daygraph/VoiceUpkeep.h"

// The day graph behind the shell's service: the voices queue with the voice
// upkeep and the live room naming that share it.
class GraphService final : public DayGraphService {
 public:
  // `apply` hands speaker changes to the day record, on the main thread.
  GraphService(DayGraph::Context context, DayGraph::VoiceUpkeep::Apply apply)
      : context_(std::move(context)), upkeep_(workQ_, context_, std::move(apply)), room_(workQ_, context_) {}

  void voiceBeat(const QString& root) override { upkeep_.voiceBeat(root); }
  void nameRoomNow(const QString& root, const std::vector<DayLine>& lines,
                   std::function<void(std::map<double, QString>)> done) override {
    room_.nameRoomNow(root, lines, std::move(done));
  }

  const DayGraph::Context& context() const { return context_; }
  DayGraph::VoiceUpkeep& upkeep() { return upkeep_; }
  DayGraph::RoomNamer& room() { return room_; }

 private:
  DayGraph::Context context_;
  DayGraph::VoiceUpkeep upkeep_;
  DayGraph::RoomNamer room_;
  // Last, so it is the first to go: it finishes its queued work while the
  // upkeep and the room naming still exist.
  SerialQueue workQ_{Bundle::label(QStringLiteral("voices"))};
};
