// The day's Remember notes: Remember/<day>.jsonl, appended as notes are
// filed, and the Markdown list Remember/<day>.md derived from it.
#include "core/Files.h"
#include "core/JsonLines.h"
#include "dayrecord/DayMemory.h"
#include "dayrecord/PlatformJson.h"
#include "platform/model/LanguageModel.h"

#include <QSet>

namespace {
// Notes and their Markdown list share the Remember folder under the root, one pair of files per
// day name.
QString notesFolder(const QString& root) { return root + QStringLiteral("/Remember"); }
QString notesFile(const QString& root, const QString& day) {
  return notesFolder(root) + QLatin1Char('/') + day + QStringLiteral(".jsonl");
}
QString listFile(const QString& root, const QString& day) {
  return notesFolder(root) + QLatin1Char('/') + day + QStringLiteral(".md");
}

QString item(const RememberNote& note) {
  const bool task = note.kind == QLatin1String("todo") || note.kind == QLatin1String("promise");
  QString line = (task ? QStringLiteral("- [ ] ") : QStringLiteral("- ")) + note.text;
  if (note.via == QLatin1String(DayMemory::viaKeywords)) line += QStringLiteral(" _(as heard)_");
  line += QStringLiteral(" (") + DayMemory::clock(note.from) + QStringLiteral(")\n");
  if (note.quote && *note.quote != note.text)
    line += QStringLiteral("  > \u201C") + *note.quote + QStringLiteral("\u201D\n");
  return line;
}
}  // namespace

// This order sets the section order in the Markdown. A kind missing from this list never appears
// there, even if its notes are in the file.
const std::vector<DayMemory::KindTitle>& DayMemory::kindTitles() {
  static const std::vector<KindTitle> titles{{"todo", "To do"},         {"promise", "Promises"},
                                             {"date", "Dates and times"}, {"person", "People"},
                                             {"decision", "Decisions"},   {"idea", "Ideas"}};
  return titles;
}

QString DayMemory::rememberDir() const { return notesFolder(root_); }
QString DayMemory::rememberMD(const QString& day) const { return listFile(root_, day); }
QString DayMemory::rememberWaitingPath() const { return transcriptsDir() + QStringLiteral("/remember-waiting.jsonl"); }

// Each note goes to the file of its own t's day, so a batch spanning midnight touches two files.
// Each touched day's list is rendered once, after all appends.
void DayMemory::appendNotes(const QString& root, const std::vector<RememberNote>& notes, LanguageModel& model) {
  QStringList touched;
  for (const RememberNote& note : notes) {
    const QString day = dayName(note.t);
    Files::ensurePrivateDir(notesFolder(root));
    JsonLines::appendEncoded(notesFile(root, day), {PlatformJson::encode(note.toJson())});
    if (!touched.contains(day)) touched << day;
  }
  for (const QString& day : touched) renderRemember(root, day, model);
}

// Notes keep their file order within each section. The "Nothing yet today" line is added only when
// there are no notes at all.
QString DayMemory::rememberMarkdown(const QString& day, const std::vector<RememberNote>& notes, bool modelAvailable) {
  QString text = QStringLiteral("# Remember, ") + longDay(day) + QStringLiteral("\n\n");
  text += modelAvailable ? QStringLiteral("Pulled from your day by Quillon, on this computer.\n")
                         : QStringLiteral(
                               "Pulled from your day by Quillon, on this computer, by phrase matching: each item is "
                               "the line as heard. With a local language model, Quillon rewords each one.\n");
  for (const KindTitle& kt : kindTitles()) {
    QString section;
    for (const RememberNote& note : notes)
      if (note.kind == QLatin1String(kt.kind)) section += item(note);
    if (!section.isEmpty()) text += QStringLiteral("\n## ") + QLatin1String(kt.title) + QStringLiteral("\n\n") + section;
  }
  if (notes.empty()) text += QStringLiteral("\nNothing yet today.\n");
  return text;
}

void DayMemory::renderRemember(const QString& root, const QString& day, LanguageModel& model) {
  // The list is rebuilt from the whole day file, not just the new notes, so it always reflects
  // every note appended so far.
  const auto notes = readJSONL<RememberNote>(notesFile(root, day));
  const QString text = rememberMarkdown(day, notes, model.available());
  Files::ensurePrivateDir(notesFolder(root));
  // The Markdown is replaced atomically.
  Files::writeAtomically(listFile(root, day), text.toUtf8());
}
