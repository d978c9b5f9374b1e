#pragma once
#include "dayrecord/DayRecordHooks.h"
#include "dayrecord/RememberNote.h"

// The Remember pass of one day record: batches of `pending` read by the
// language model (or the keyword pass) into notes, or parked for the
// charger while model work must wait. Main thread, except where noted.
class DayRememberPass final : public RememberPass {
 public:
  explicit DayRememberPass(DayMemory& memory) : m_(memory) {}
  void extractPending(DayMemory& memory, bool force) override;
  void drainWaiting(DayMemory& memory, double now) override;
  void renderNotes(const QString& root, const QString& day) override;  // io queue

  static constexpr int contextTail = 8;
  static constexpr int notedWindow = 40;
  static constexpr double drainSpacing = 15;

 private:
  void read(DayMemory& memory, std::vector<DayLine> lines, int taken);
  void finish(DayMemory& memory, std::vector<RememberNote> notes, double to, int taken);
  void park(DayMemory& memory, int taken);
  void count(DayMemory& memory);
  void drainOne(DayMemory& memory);

  DayMemory& m_;
  // Lines at the head of the waiting file that the batch being formed came
  // from; they leave the file only once that batch's notes are filed.
  int drainedTaken_ = 0;
};
