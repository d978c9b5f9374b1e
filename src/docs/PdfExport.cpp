/*
 * Names and produces PDF exports of a conversation. exportURL picks an unused path in Exports from
 * the start stamp, title and chosen parts. pdf has the engine write the page's HTML into a private
 * work directory on a background thread, then on the main thread hands that page to the
 * PDFPrinter. It reports the target path on success, or nothing on failure. Each callback holds
 * the shared work directory, so the HTML file lasts until the printer answers.
 */
#include "docs/PdfExport.h"

#include "core/Dispatch.h"
#include "core/Files.h"
#include "core/Graphemes.h"
#include "core/PrivateWorkDir.h"
#include "dayrecord/DayMemory.h"
#include "docs/DocScripts.h"
#include "docs/PDFPrinter.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>

namespace ConversationDocs {
namespace {
constexpr int titleLength = 60;
const QStringList allParts{QStringLiteral("notes"), QStringLiteral("summary"), QStringLiteral("clean"),
                           QStringLiteral("raw")};

// Slashes, colons, backslashes and line breaks have no place in a file name.
QString plain(const QString& text) {
  // Matches a slash, colon, backslash or newline; each becomes "-", so "Q3: a/b" becomes "Q3-
  // a-b".
  static const QRegularExpression separators(QStringLiteral("[/:\\\\\\n]"));
  QString out = text;
  return out.replace(separators, QStringLiteral("-"));
}

QString label(const QStringList& parts) {
  // Any list as long as allParts is labelled "Everything". Otherwise, for example, ["notes",
  // "raw"] gives "Notes and Raw".
  if (parts.size() == allParts.size()) return QStringLiteral("Everything");
  QStringList names;
  for (const QString& part : parts) {
    if (part == QLatin1String("clean")) names << QStringLiteral("Clean");
    else if (part == QLatin1String("raw")) names << QStringLiteral("Raw");
    else names << (part.left(1).toUpper() + part.mid(1));
  }
  // Part names come from console commands: none may lead the name out of Exports.
  return plain(names.join(QStringLiteral(" and ")));
}
}  // namespace

QString exportURL(const QString& root, double start, const QString& title, const QStringList& parts) {
  const QString folder = root + QStringLiteral("/Exports");
  Files::ensurePrivateDir(folder);
  const QString name = DayMemory::noteStamp(start) + QLatin1Char(' ') + Graphemes::left(plain(title), titleLength) +
                       QStringLiteral(" - ") + label(parts);
  QString path = folder + QLatin1Char('/') + name + QStringLiteral(".pdf");
  // Tries " (2)", " (3)" and so on until no file has the name. The isSymLink check also catches a
  // link whose target is missing, which exists() reports as absent.
  for (int n = 2; QFileInfo::exists(path) || QFileInfo(path).isSymLink(); ++n)
    path = folder + QLatin1Char('/') + name + QStringLiteral(" (%1).pdf").arg(n);
  return path;
}

void pdf(PDFPrinter& printer, const QString& key, const QStringList& parts, const QString& root, const QString& engine,
         const QString& to, std::function<void(std::optional<QString>)> done) {
  // Held in a shared_ptr so the background job, the main-thread step and the print callback can
  // each keep the directory alive.
  auto work = std::make_shared<PrivateWorkDir>(QStringLiteral("print-"));
  const QString page = work->file(QStringLiteral("quillon-print-") +
                                  QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".html"));
  // printer is captured by reference, so it must outlive the whole export.
  Dispatch::background([&printer, work, page, key, parts, root, engine, to, done = std::move(done)]() mutable {
    // A work directory that failed to open gives an empty answer, which ends in nothing below.
    const QJsonObject answer =
        work->ok() ? python(engine, {QStringLiteral("--rec-dir"), root, QStringLiteral("--conv-key"), key,
                                     QStringLiteral("--html"), parts.join(QLatin1Char(',')), QStringLiteral("--out"), page})
                   : QJsonObject();
    Dispatch::toMain([&printer, work = std::move(work), page, to, answer, done = std::move(done)]() mutable {
      // Anything but "ok": true from the engine ends the export with nothing, and the work
      // directory is released first.
      if (answer.value(QStringLiteral("ok")) != QJsonValue(true)) {
        work.reset();
        return done(std::nullopt);
      }
      printer.print(page, to, [work, to, done = std::move(done)](bool ok) mutable {
        work.reset();  // the page goes once the printer has answered
        done(ok ? std::optional<QString>(to) : std::nullopt);
      });
    });
  });
}
}  // namespace ConversationDocs
