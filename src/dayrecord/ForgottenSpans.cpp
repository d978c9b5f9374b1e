// Forgets outlive the process: every span is kept in
// Transcripts/forgotten.jsonl and read back when the root is set, and a
// stretch left off the record by a quit or a crash is forgotten then.
#include "core/Files.h"
#include "core/Json.h"
#include "core/JsonLines.h"
#include "dayrecord/DayMemory.h"
#include "dayrecord/PlatformJson.h"

#include <algorithm>

namespace {
QString forgottenFile(const QString& root) { return root + QStringLiteral("/Transcripts/forgotten.jsonl"); }

// The start of an off-the-record stretch the state file still holds.
std::optional<double> leftOffRecord(const QString& root) {
  const auto bytes = Files::read(root + QStringLiteral("/Transcripts/live-state.json"));
  if (!bytes) return std::nullopt;
  const auto doc = Json::decodeObject(*bytes);
  if (!doc) return std::nullopt;
  const QJsonValue since = doc->value(QStringLiteral("offRecordSince"));
  return since.isDouble() ? std::optional<double>(since.toDouble()) : std::nullopt;
}
}  // namespace

std::vector<DayMemory::Span> DayMemory::readForgotten(const QString& root) {
  std::vector<Span> out;
  for (const QJsonObject& o : JsonLines::read(forgottenFile(root))) {
    const QJsonValue from = o.value(QStringLiteral("from")), to = o.value(QStringLiteral("to"));
    if (from.isDouble() && to.isDouble() && to.toDouble() > from.toDouble()) out.push_back({from.toDouble(), to.toDouble()});
  }
  return out;
}

void DayMemory::appendForgotten(const QString& root, const Span& span) {
  JsonLines::appendEncoded(forgottenFile(root),
                           {PlatformJson::encode(QJsonObject{{QStringLiteral("from"), span.from},
                                                             {QStringLiteral("to"), span.to}})});
}

void DayMemory::restoreForgets() {
  if (root_.isEmpty()) return;
  for (const Span& s : readForgotten(root_))
    if (std::find(forgotten.begin(), forgotten.end(), s) == forgotten.end()) forgotten.push_back(s);

  const auto since = leftOffRecord(root_);
  if (since && since != offRecordSince) {
    // A stretch never lasts past the hour limit; anything later was not
    // heard off the record.
    const double end = std::min(wallClock->now(), *since + offRecordLimit);
    if (end > *since) {
      const double guard = forgetGuardUntil;  // nothing is being said at launch that a guard should drop
      forget(*since, end);
      forgetGuardUntil = guard;
      return;  // the forget's own file work retries owed cuts
    }
    queueState();  // a stretch from a clock set back: drop it from the state file
  }
  const QString root = root_;
  const ToolRun run = ffmpegRun;
  onIO([root, run] { retryPendingCuts(root, run); });
}
