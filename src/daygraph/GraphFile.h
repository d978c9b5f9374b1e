#pragma once
#include <QString>
#include <QStringList>
#include <map>
#include <optional>
#include <vector>

// One day's conversations as the day graph understands them, and the file
// that holds them: <root>/Transcripts/<day>.graph.json. Times are seconds
// since 1970; fields are in the order of the file's documentation, so a
// record is built field by field in that order.
namespace DayGraph {
struct Line {
  double t = 0;      // when the line ended (the day line's own stamp)
  double start = 0;  // estimated from its words
  QString text;
  QString speaker;  // "You", a name, a voice label, or empty
  bool operator==(const Line&) const = default;
};

struct Topic {
  QString title;
  QString summary;
  double from = 0;  // start of its first line
  double to = 0;    // end of its last line
  int first = 0;    // index into the conversation's lines
  int last = 0;     // inclusive
  bool operator==(const Topic&) const = default;
};

struct Conversation {
  double id = 0;
  double from = 0;
  double to = 0;
  QString title;
  QString summary;
  QString who;
  QString kind;  // "call", "in person", "iphone"
  std::optional<QString> keptTitle;
  std::map<QString, double> speakers;  // label -> seconds spoken
  std::vector<Line> lines;
  std::vector<Topic> topics;
  std::optional<bool> talk;  // written only when set; a stored false reads back as false
  std::optional<QString> event;
  bool operator==(const Conversation&) const = default;
};

struct Segment {
  QString file;
  double from = 0;
  double to = 0;
  bool operator==(const Segment&) const = default;
};

struct VoiceSample {
  QString segment;
  QString speakerId;
  double seconds = 0;
  double score = 0;
  bool operator==(const VoiceSample&) const = default;
};

inline constexpr int densitySlots = 288;
inline constexpr double densitySlotSeconds = 300;

struct Graph {
  QString day;  // "yyyy-MM-dd"
  double built = 0;
  QString owner;
  std::vector<Conversation> conversations;
  std::vector<Segment> segments;
  std::vector<int> density;  // densitySlots entries from local midnight
  QStringList voices;        // in the order first met
  std::map<QString, std::vector<VoiceSample>> samples = {};
  bool operator==(const Graph&) const = default;
};

QString graphPath(const QString& root, const QString& day);

// Replaces the day's graph file and answers its path; nothing when a number
// is not finite, the day is no day name, or the file cannot be written
// (Transcripts/ is never created here). The old file then stays as it was.
std::optional<QString> write(const Graph& graph, const QString& root);

// The stored graph, or nothing when the file is missing or any required key
// is missing or of the wrong type: a half-read graph is no graph.
std::optional<Graph> read(const QString& path);
std::optional<Graph> readDay(const QString& root, const QString& day);

// Words of a line: the non-empty pieces between spaces.
int wordCount(const QString& text);
// The five-minute slot from midnight that holds t, truncated toward zero;
// nothing outside the day's 288 slots.
std::optional<int> densitySlot(double t, double midnight);
// The words of every conversation line, added up per slot.
std::vector<int> density(const std::vector<Conversation>& conversations, double midnight);
}  // namespace DayGraph
