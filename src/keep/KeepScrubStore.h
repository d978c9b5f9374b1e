#pragma once
#include "keep/KeepScrub.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <set>
#include <vector>

class LanguageModel;

// What the keep/scrub review decided, under `Transcripts/` of the recordings
// folder: kept transcripts (`Kept/Transcript/`), their lasting notes
// (`Kept/`), conversations held for the owner (`Review/`), a marker per
// reviewed day and one append-only index (`Kept/index.jsonl`). Folders are
// private (0700); files are written whole and atomically; index rows are
// appended whole under one lock per file.
namespace KeepScrubStore {
inline constexpr double reviewDays = 14;
inline constexpr double transcriptDays = 30;
inline constexpr double noNotesDays = 90;

QString keptDir(const QString& root);
QString reviewDir(const QString& root);
QString transcriptDir(const QString& root);
QString indexPath(const QString& root);
QString docPath(const QString& root, const QString& key);
QString marker(const QString& root, const QString& day);

// "conv-<day>-<whole seconds of from>" (truncated toward zero); nothing for a
// start that is no finite number in the 64-bit range.
std::optional<QString> docKey(const QString& day, double from);
// "<day> <HHmm of from, local time> <title, each of / : \ and line breaks and
// tabs a space, cut to 70 characters>.md".
QString fileName(const QString& day, double from, const QString& title);
// "EEE MMM d, h:mma" with "am"/"pm", in the local time zone.
QString readableWhen(double from);

// The row's sorted-key text ("\/" for "/"), or "{}" when it has none.
QByteArray rowText(const QJsonObject& row);
// Deletes the conversation document; on success the row gains "doc_removed".
void dropDoc(const QString& root, const QString& key, QJsonObject& row);
// The index's objects in file order; other lines are skipped.
std::vector<QJsonObject> rows(const QString& root);
// Appends whole rows in one write (making `Transcripts/Kept`); nothing for
// none. False when they could not be written.
bool append(const QString& root, const std::vector<QByteArray>& rowTexts);

// A name no other conversation holds: the index's rows with another key, and
// the names taken earlier in the same pass, push it to "<name> (2).md",
// "(3)"; a conversation's own rows give its name back.
class Names {
 public:
  explicit Names(const std::vector<QJsonObject>& indexRows);
  QString take(const QString& name, const QString& key);

 private:
  std::map<QString, std::set<QString>> keysOf_;  // name → keys the index gives it
  std::set<QString> taken_;
};

struct Transcript {
  QString name;
  double to = 0;
  std::optional<QString> key;
  QString title;
  QString when;
};
// The kept transcripts, in listing order, with their first row's figures.
std::vector<Transcript> transcripts(const QString& root);

// The filter of note lines: the positions to leave out.
using Heated = std::function<std::set<int>(const QStringList& notes)>;
enum class NotesResult { written, nothingToWrite, notWritten };
// Lasting notes from the conversation document of `key`: sections, decisions
// and action items, heated lines left out and counted. Makes `Transcripts/Kept`.
NotesResult writeNotes(const QString& root, const QString& key, const QString& name, const QString& title,
                       const QString& when, const Heated& heated);
// Lasting notes from the "## Notes" section of a kept meeting's Markdown.
NotesResult writeMeetingNotes(const QString& root, const QString& notesOf, const QString& name, const QString& title,
                              const QString& when, const Heated& heated);
// Writes the notes kept transcripts still lack, one "notes" row each.
void backfillNotes(const QString& root, const Heated& heated);

// Settles review files older than `reviewDays` by their last lean: drop
// deletes the file and its document, anything else moves it (never over an
// existing transcript) into the kept transcripts. `birth` tells a file's
// creation time (nothing skips the file).
void settleReview(const QString& root, double now,
                  const std::function<std::optional<double>(const QString&)>& birth = {});

// One conversation as the pass sees it.
struct Convo {
  double from = 0;
  double to = 0;
  QString title;
  std::vector<KeepScrub::Line> lines;
  bool keptAsMeeting = false;
};
// The lines without a line whose text repeats the one before it, case aside.
std::vector<KeepScrub::Line> dedupe(const std::vector<KeepScrub::Line>& lines);
// The day graph's conversations; without a usable graph, the day lines cut
// where 600 s pass without a word.
std::vector<Convo> conversations(const QString& root, const QString& day);

using Judge = std::function<KeepScrub::Judgment(const std::vector<KeepScrub::Line>& lines, bool confidential)>;
// What a pass needs of the application: the light recorder's state, the
// model, and the owner's and family's names. Set once at start.
struct Context {
  std::function<bool()> lightRecorderActive;
  std::function<LanguageModel*()> model;
  std::function<QStringList()> ownerNames;
  std::function<QStringList()> familyNames;
};
void setContext(Context context);

// The pass over one day. `judge` and `heated` replace the review and the
// notes filter (tests); empty ones use the model through the context. True
// when it finished with its rows and marker written.
bool distill(const QString& root, const QString& day, const Judge& judge = {}, const Heated& heated = {});
// Whether the day's raw record may go: keep and scrub off, or the day's pass
// finished. Otherwise the day's pass is queued (unless the light recorder
// holds background work back, or it is queued already) and the answer is no.
// Passes run one at a time on the queue "<bundle id>.keepscrub".
bool ready(const QString& root, const QString& day, bool enabled);
// Waits until every queued pass has ended (tests, shutdown).
void drain();
}  // namespace KeepScrubStore
