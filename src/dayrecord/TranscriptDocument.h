#pragma once
#include "dayrecord/DayMemory.h"

#include <QByteArray>
#include <vector>

// The day's Markdown transcript (UTF-8), built line by line in time order:
// lines grouped into conversations (a pause of more than eight minutes starts
// the next), each under a heading with its clock span and the kept meeting it
// was, and the recording gaps told where they fall. Everything before the
// last conversation is settled text that later lines never change, so a
// document kept in memory grows at its end only.
class TranscriptDocument {
 public:
  TranscriptDocument(const QString& heading, std::vector<DayMemory::KeptMeeting> meetings,
                     std::vector<DayMemory::Gap> gaps);

  // Takes a line at or after the start of the last conversation. False
  // (and nothing changed) for a line before it: the document must then be
  // built again from all the day's lines.
  bool add(const DayLine& line);

  // The document is settled() + heading() + body() + ending().
  const QByteArray& settled() const { return settled_; }
  QByteArray heading() const;  // of the last conversation
  const QByteArray& body() const { return body_; }
  QByteArray ending() const;
  QByteArray text() const { return settled_ + heading() + body_ + ending(); }
  // Changes whenever body() is written anew instead of extended.
  int bodyGeneration() const { return bodyGeneration_; }

 private:
  struct Cursor {
    std::size_t nextGap = 0;
    QString paragraphClock;
    std::optional<QString> previousWho;
    bool first = true;
  };
  void gapsUpTo(double before, Cursor& cursor, QByteArray& out) const;
  void write(const DayLine& line, Cursor& cursor, QByteArray& out) const;
  void closeConversation();
  void rewriteBody();

  std::vector<DayMemory::KeptMeeting> meetings_;
  std::vector<DayMemory::Gap> gaps_;
  QByteArray settled_;
  Cursor atSettled_;  // where the last conversation begins
  Cursor atEnd_;
  std::vector<DayLine> open_;  // the last conversation, in time order
  QByteArray body_;
  int bodyGeneration_ = 0;
};
