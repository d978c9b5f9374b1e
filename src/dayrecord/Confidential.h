#pragma once
#include <QJsonObject>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

// The stretches of the day whose words stay out of everything derived from
// the record: model passes, notes, titles, recovered call lines. The owner
// (or an outside tool) lists them in `Transcripts/confidential.jsonl`; the
// program only reads that file. Safe on any thread.
namespace Confidential {
struct Span {
  double from = 0;
  double to = 0;
  std::optional<QString> why;  // a free note; no rule reads it

  // "from" and "to" numbers are required, "why" a string when present.
  static std::optional<Span> fromJson(const QJsonObject& object);
  bool operator==(const Span&) const = default;
};

// `root` joined with "Transcripts/confidential.jsonl".
QString path(const QString& root);
// The recordings folder asked when a caller names none (or an empty one);
// until set, the default recordings folder.
void setRoot(const QString& root);
QString root();

// The spans of the file, in file order (undecodable lines and spans whose
// from is not before their to are skipped). A missing file has none. A file
// that exists but cannot be read answers nothing: unless that same file
// state was read before, nothing can be known to be outside a span.
std::optional<std::vector<Span>> spans(const std::optional<QString>& root = std::nullopt);
// Whether [from, to] overlaps a span: strictly for a stretch, ends included
// for a moment (from = to). True for everything while the file is unreadable.
bool covers(double from, double to, const std::optional<QString>& root = std::nullopt);

// Runs its fixtures in a private temporary folder, reporting each by name.
void selftest(const std::function<void(bool ok, const QString& name)>& check);
}  // namespace Confidential
