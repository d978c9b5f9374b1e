/*
 * Settles review pages older than the review period, using the last logged row for each page. A
 * page whose lean is drop is deleted together with its doc. Any other lean moves the page into the
 * kept transcripts, unless a file of that name is already there. Each settled page gets an event
 * row, and all of them are appended at the end.
 */
#include "core/FileMoves.h"
#include "core/Files.h"
#include "keep/KeepScrubStore.h"

#include <QDir>
#include <QFile>
#include <map>

namespace KeepScrubStore {
void settleReview(const QString& root, double now,
                  const std::function<std::optional<double>(const QString&)>& birth) {
  struct Lean {
    QString lean;
    std::optional<QString> key;
  };
  // Later rows overwrite earlier ones for the same file.
  std::map<QString, Lean> leans;  // the last row per review file wins
  for (const QJsonObject& row : rows(root)) {
    const QJsonValue file = row.value(QStringLiteral("file")), lean = row.value(QStringLiteral("lean"));
    if (!file.isString() || !file.toString().startsWith(QStringLiteral("Review/")) || !lean.isString()) continue;
    const QJsonValue key = row.value(QStringLiteral("key"));
    // mid(7) strips the seven characters of "Review/", leaving the bare file name.
    leans[file.toString().mid(7)] = {lean.toString(), key.isString() ? std::optional<QString>(key.toString()) : std::nullopt};
  }
  const auto bornAt = birth ? birth : std::function<std::optional<double>(const QString&)>(Files::birthTime);
  std::vector<QByteArray> settled;
  for (const QString& name : QDir(reviewDir(root)).entryList(QDir::Files | QDir::Hidden, QDir::Unsorted)) {
    if (!name.endsWith(QStringLiteral(".md"))) continue;
    const QString path = reviewDir(root) + QLatin1Char('/') + name;
    const std::optional<double> born = bornAt(path);
    // now and the birth time are in seconds. A page exactly reviewDays days old stays; one second
    // older settles. A page with no known birth time stays.
    if (!born || now - *born <= reviewDays * 86400) continue;
    const auto lean = leans.find(name);
    // A page with no logged row is left in review.
    if (lean == leans.end()) continue;
    if (lean->second.lean == QLatin1String("drop")) {
      QFile::remove(path);
      if (lean->second.key) QFile::remove(docPath(root, *lean->second.key));
      settled.push_back(rowText({{QStringLiteral("event"), QStringLiteral("settled")},
                                 {QStringLiteral("verdict"), QStringLiteral("drop")},
                                 {QStringLiteral("file"), QStringLiteral("Review/") + name}}));
      continue;
    }
    // A failure here is not checked; the rename below then fails, and the page stays in review.
    Files::ensurePrivateDir(transcriptDir(root));
    // Never over a kept transcript of that name: the file then stays in review.
    if (!Files::renameNoReplace(path, transcriptDir(root) + QLatin1Char('/') + name)) continue;
    QJsonObject row{{QStringLiteral("event"), QStringLiteral("settled")},
                    {QStringLiteral("verdict"), QStringLiteral("keep")},
                    {QStringLiteral("file"), QStringLiteral("Kept/Transcript/") + name}};
    if (lean->second.key) row.insert(QStringLiteral("key"), *lean->second.key);
    settled.push_back(rowText(row));
  }
  // The result is ignored. The files have already moved, so a failed append leaves them unlogged.
  append(root, settled);
}
}  // namespace KeepScrubStore
