// The Remember pass outside the live record: --remember-replay reads a file
// of day lines batch by batch, --remember-test times one model read.
#include "dayrecord/DayMemory.h"
#include "dayrecord/KeywordPass.h"
#include "dayrecord/RememberModel.h"
#include "platform/model/LanguageModel.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>
#include <future>

namespace {
constexpr double replayBatchSeconds = 600;
// At most this many lines of the previous batch go along as context.
constexpr int contextTail = 8;
// Only the newest this many noted texts go to the model; combine still gets the full list.
constexpr int notedWindow = 40;

// Model work blocks on the network, so it runs on the pool while the door waits.
template <typename F>
auto offMain(F work) -> decltype(work()) {
  // packaged_task is move-only, so a shared_ptr keeps the lambda handed to the pool copyable.
  auto job = std::make_shared<std::packaged_task<decltype(work())()>>(std::move(work));
  auto answer = job->get_future();
  Dispatch::background([job] { (*job)(); });
  // get() blocks the calling thread until the pool has run the job and rethrows any exception the
  // work threw.
  return answer.get();
}

QStringList textsOf(const std::vector<RememberNote>& notes) {
  QStringList texts;
  for (const RememberNote& n : notes) texts << n.text;
  return texts;
}

// Expects lines sorted by time; a new batch is opened only as a line is pushed into it, so no
// batch is ever empty.
std::vector<std::vector<DayLine>> replayBatches(const std::vector<DayLine>& lines) {
  std::vector<std::vector<DayLine>> batches;
  for (const DayLine& l : lines) {
    if (batches.empty() || l.t - batches.back().front().t >= replayBatchSeconds) batches.emplace_back();
    batches.back().push_back(l);
  }
  return batches;
}

// A note without a quote is written with an empty quote string.
QJsonArray asJson(const std::vector<RememberNote>& notes) {
  QJsonArray out;
  for (const RememberNote& n : notes)
    out.append(QJsonObject{{QStringLiteral("kind"), n.kind},
                           {QStringLiteral("text"), n.text},
                           {QStringLiteral("via"), n.via},
                           {QStringLiteral("quote"), n.quote.value_or(QString())}});
  return out;
}

// A fixed transcript for --remember-test, so one timed model read always sees the same input.
const char* const rememberSample =
    "[2:10pm] Okay so Test User from Testville Realty says they can do the walkthrough Thursday at 4pm.\n"
    "[2:11pm] I'll send them the floor plan tonight.\n"
    "[2:11pm] Their daughter is named Sample and she starts college in August.\n"
    "[2:12pm] The weather has been lovely this week honestly.\n"
    "[2:13pm] We decided to go with the blue tile for the kitchen.\n"
    "[2:14pm] What if we turned the garage into a studio, that could be fun.\n"
    "[2:15pm] Test Partner promised to email the contract by Friday.";
}  // namespace

// Exit codes: 64 for bad usage, 2 when nothing could be measured, 0 after printing the notes as
// indented JSON.
int DayMemory::rememberReplay(const QStringList& arguments, LanguageModel& model, const Print& print) {
  const qsizetype at = arguments.indexOf(QStringLiteral("--remember-replay"));
  // A --remember-replay flag as the last argument, with no path after it, counts as bad usage.
  if (at < 0 || at + 1 >= arguments.size()) {
    print(QStringLiteral("usage: --remember-replay <lines.jsonl> [--no-model] [--owner Name]"));
    return 64;
  }
  const QString path = arguments.at(at + 1);
  const bool useModel = !arguments.contains(QStringLiteral("--no-model"));
  // Without --owner nobody is named: the prompts say "the person".
  QStringList names;
  // Only the first --owner is used; it becomes both the prompt's owner and the single name passed
  // to combine.
  if (const qsizetype o = arguments.indexOf(QStringLiteral("--owner")); o >= 0 && o + 1 < arguments.size())
    names << arguments.at(o + 1);
  const QString owner = names.isEmpty() ? QStringLiteral("the person") : names.front();

  // The availability check also runs through offMain.
  if (useModel && !offMain([&model] { return RememberModel::isAvailable(model); })) {
    print(QStringLiteral("NOT MEASURED  on-device model unavailable"));
    return 2;
  }
  auto lines = readJSONL<DayLine>(path);
  // stable_sort keeps the file's order for lines with the same time.
  std::stable_sort(lines.begin(), lines.end(), [](const DayLine& a, const DayLine& b) { return a.t < b.t; });
  if (lines.empty()) {
    print(QStringLiteral("NOT MEASURED  no lines in ") + path);
    return 2;
  }

  std::vector<RememberNote> made;
  std::vector<DayLine> previous;
  for (const std::vector<DayLine>& batch : replayBatches(lines)) {
    // Up to contextTail lines from the end of the previous batch; the first batch gets no context.
    const std::vector<DayLine> context(previous.end() - std::min<std::ptrdiff_t>(contextTail, std::ssize(previous)),
                                       previous.end());
    const QString text = batchPrompt(batch, context);
    const QStringList noted = textsOf(made);
    std::optional<std::vector<RememberItem>> items;
    if (useModel) {
      const QStringList recent = noted.mid(std::max<qsizetype>(0, noted.size() - notedWindow));
      // With --no-model, items stays nullopt, so combine gets no model answer for the batch.
      items = offMain([&] { return RememberModel::extract(model, text, recent, owner, 0); });
    }
    // The batch's time span runs from its first to its last line.
    const auto notes =
        combine(items, KeywordPass::extract(batch), batch, batch.front().t, batch.back().t, noted, names);
    made.insert(made.end(), notes.begin(), notes.end());
    previous = batch;
  }
  // trimmed() drops the trailing newline that indented toJson adds.
  print(QString::fromUtf8(QJsonDocument(asJson(made)).toJson(QJsonDocument::Indented)).trimmed());
  return 0;
}

// Returns 2 when the model is unavailable or declined, 1 when it answered with no items, and 0
// otherwise.
int DayMemory::rememberTest(LanguageModel& model, const Print& print) {
  QElapsedTimer timer;
  timer.start();
  const auto items = offMain([&model] {
    return RememberModel::extract(model, QString::fromUtf8(rememberSample), {}, QStringLiteral("the person"), 0);
  });
  if (!items) {
    print(QStringLiteral("NOT MEASURED  on-device model unavailable or declined"));
    return 2;
  }
  for (const RememberItem& i : *items) print(QStringLiteral("  ") + i.kind.leftJustified(9) + QLatin1Char(' ') + i.text);
  // The elapsed time covers the whole model read, shown in seconds to one decimal.
  print(QStringLiteral("  %1 items in %2s").arg(items->size()).arg(timer.elapsed() / 1000.0, 0, 'f', 1));
  return items->empty() ? 1 : 0;
}
