// The daily note: one Markdown page per reviewed day with its conversations,
// the open tasks and promises, and what the record missed.
#include "core/Files.h"
#include "dayrecord/DayMemory.h"

#include <cmath>

namespace {
// Only the first four gaps are spelled out; any beyond that add ", and more".
constexpr int describedGaps = 4;

// The heading carries the clock range, the title and a kept marker; an empty summary leaves the
// block with no body text.
QString conversationBlock(const DayConversation& c) {
  return QStringLiteral("## ") + DayMemory::clock(c.from) + QStringLiteral(" to ") + DayMemory::clock(c.to) +
         QStringLiteral(": ") + c.title + (c.kept ? QStringLiteral(" (kept)") : QString()) + QStringLiteral("\n\n") +
         c.summary + QLatin1Char('\n');
}

// Each duration is rounded and at least 1 s: a 0.3 s gap reads "1s" and a 12.6 s gap reads "13s".
// The head counts every gap, not just those described.
QString gapsPart(const std::vector<DayMemory::Gap>& gaps) {
  QStringList described;
  for (size_t i = 0; i < gaps.size() && i < describedGaps; ++i) {
    const DayMemory::Gap& g = gaps[i];
    const auto seconds = static_cast<long long>(std::max(1.0, std::round(g.to - g.from)));
    described << DayMemory::clock(g.from) + QStringLiteral(" (%1s, ").arg(seconds) + g.why + QLatin1Char(')');
  }
  const QString head =
      gaps.size() == 1 ? QStringLiteral("One recording gap") : QStringLiteral("%1 recording gaps").arg(gaps.size());
  return head + QStringLiteral(": ") + described.join(QStringLiteral(", ")) +
         (gaps.size() > describedGaps ? QStringLiteral(", and more") : QString()) + QLatin1Char('.');
}

QString untitledPart(int untitled) {
  if (untitled == 1) return QStringLiteral("One conversation is still untitled; its full transcript is here.");
  return QStringLiteral("%1 conversations are still untitled; their full transcript is here.").arg(untitled);
}
}  // namespace

// Returns nothing when there are no gaps and no untitled conversations, and writeDaily then leaves
// out the Coverage section.
std::optional<QString> DayMemory::coverageLine(const std::vector<Gap>& gaps, int untitled) {
  QStringList parts;
  if (!gaps.empty()) parts << gapsPart(gaps);
  if (untitled > 0) parts << untitledPart(untitled);
  if (parts.isEmpty()) return std::nullopt;
  return parts.join(QLatin1Char(' '));
}

void DayMemory::writeDaily(const QString& root, const QString& day, const std::vector<DayConversation>& convs,
                           const std::function<bool()>& modelAvailable) {
  const QString folder = root + QStringLiteral("/Daily");
  Files::ensurePrivateDir(folder);

  QString md = QStringLiteral("# ") + longDay(day) + QStringLiteral("\n\n");
  if (convs.empty()) {
    md += QStringLiteral("No conversations.\n");
  } else {
    QStringList blocks;
    for (const DayConversation& c : convs) blocks << conversationBlock(c);
    md += blocks.join(QLatin1Char('\n'));
  }

  QStringList tasks;
  for (const RememberNote& n : readJSONL<RememberNote>(root + QStringLiteral("/Remember/") + day + QStringLiteral(".jsonl")))
    if (n.kind == QStringLiteral("todo") || n.kind == QStringLiteral("promise")) tasks << QStringLiteral("- [ ] ") + n.text;
  if (!tasks.isEmpty())
    md += QStringLiteral("\n## To do and promises\n\n") + tasks.join(QLatin1Char('\n')) + QLatin1Char('\n');

  // A conversation without a summary is only "untitled" when the model could have given it one.
  int untitled = 0;
  // An empty modelAvailable function counts as no model, so no conversation is called untitled.
  if (modelAvailable && modelAvailable())
    for (const DayConversation& c : convs) untitled += c.summary.isEmpty() ? 1 : 0;
  if (const auto coverage = coverageLine(healthGaps(root, day), untitled))
    md += QStringLiteral("\n## Coverage\n\n") + *coverage + QLatin1Char('\n');

  Files::writeAtomically(folder + QStringLiteral("/") + day + QStringLiteral(".md"), md.toUtf8());
}
