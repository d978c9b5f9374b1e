#pragma once
#include <QString>
#include <map>
#include <memory>

// The Markdown transcripts of the days the record is writing, kept current
// on the io queue and rendered at most every few seconds. Lines appended to
// a day file since the last render extend the day's document, and only its
// changed end is written over the old end of the file; anything earlier (a
// rewritten day file, a line before the last conversation, a new
// capture-health row or kept meeting, a time-zone change, a Markdown file
// someone else wrote) renders the day whole and replaces the file
// atomically. One owner thread.
class LiveTranscripts {
 public:
  static constexpr double every = 5;  // seconds between renders of one day
  static constexpr std::size_t keptDays = 3;

  LiveTranscripts();
  ~LiveTranscripts();

  // The day file changed; its Markdown is rendered when due.
  void touched(const QString& root, const QString& day);
  // Marks the days whose capture-health log or kept meetings changed since
  // their last render (a gap written while no one speaks).
  void lookForChanges();
  // Renders the touched days whose last render is `every` seconds old (all
  // of them when forced). True when some day still waits.
  bool renderDue(double now, bool force);
  // Renders nothing more of the days so far (their files are gone).
  void clear();

 private:
  struct Day;
  bool render(Day& day);
  void forgetOldDays();

  std::map<QString, std::unique_ptr<Day>> days_;
  unsigned long long touches_ = 0;
};
