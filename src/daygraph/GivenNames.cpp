/*
 * Keeps the owner's names for voices of one day in a small JSON file of string pairs. givenNames
 * reads the file and keeps only string values. givenNamesBytes writes a map back in a fixed
 * layout. saveGivenName merges new sources into what is on disk and swaps the file in under one
 * process-wide mutex, so concurrent saves run one after another.
 */
#include "daygraph/GivenNames.h"

#include "core/Files.h"
#include "core/Json.h"
#include "dayrecord/PlatformJson.h"

#include <QFile>
#include <cstdio>
#include <mutex>

namespace DayGraph {
namespace {
// Serializes saveGivenName's read, merge and write, so two saves of the same day cannot each start
// from the file the other is about to replace.
std::mutex saving;
}

QString namesPath(const QString& root, const QString& day) {
  return root + QStringLiteral("/Transcripts/") + day + QStringLiteral(".voices.json");
}

std::map<QString, QString> givenNames(const QString& root, const QString& day) {
  std::map<QString, QString> out;
  const auto bytes = Files::read(namesPath(root, day));
  const auto object = bytes ? Json::decodeObject(*bytes) : std::nullopt;
  if (!object) return out;
  for (auto it = object->begin(); it != object->end(); ++it)
    if (it.value().isString()) out[it.key()] = it.value().toString();
  return out;
}

QByteArray givenNamesBytes(const std::map<QString, QString>& names) {
  QByteArray out("{\n");
  bool first = true;
  for (const auto& [source, name] : names) {
    if (!first) out.append(",\n");
    first = false;
    out.append("  ").append(PlatformJson::string(source)).append(" : ").append(PlatformJson::string(name));
  }
  return out.append("\n}");
}

bool saveGivenName(const QString& name, const QStringList& srcs, const QString& day, const QString& root) {
  if (srcs.isEmpty()) return false;
  std::lock_guard lock(saving);
  // Reading inside the lock makes each save start from the previous save's result. A source
  // already named gets the new name.
  std::map<QString, QString> names = givenNames(root, day);
  for (const QString& src : srcs) names[src] = name;
  // The merged map goes to a temporary beside the target first. A failed rename removes that
  // temporary and leaves the old file as it was.
  const QString path = namesPath(root, day), temporary = path + QStringLiteral(".tmp");
  if (!Files::writeAtomically(temporary, givenNamesBytes(names))) return false;
  // rename() replaces the file in one step, and makes it when there is none yet.
  if (std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) != 0) {
    QFile::remove(temporary);
    return false;
  }
  return true;
}
}  // namespace DayGraph
