/*
 * Turns per-second level histories into per-microphone summaries, a verdict on whether anything is
 * heard, and the JSON and log line that report it. summarize() feeds verdict() and statusFields(),
 * and the verdict's state and note pass unchanged into both reports.
 */
#include "capture/MicTruth.h"

#include <QJsonArray>
#include <algorithm>
#include <cmath>

namespace MicTruth {
namespace {
// Rounds to one decimal for the status file: -42.37 dB becomes -42.4.
double oneDecimal(float v) { return std::round(static_cast<double>(v) * 10) / 10; }
}  // namespace

QJsonObject Mic::json() const {
  return {{QStringLiteral("name"), name},         {QStringLiteral("builtin"), builtIn},
          {QStringLiteral("window_s"), window},   {QStringLiteral("live_s"), live},
          {QStringLiteral("speech_s"), speech},   {QStringLiteral("median_db"), oneDecimal(medianDb)},
          {QStringLiteral("max_db"), oneDecimal(maxDb)}};
}

Mic summarize(const QString& name, bool builtIn, const std::vector<LevelBook::Sec>& secs) {
  Mic m;
  m.name = name;
  m.builtIn = builtIn;
  m.window = static_cast<int>(secs.size());
  std::vector<float> levels;
  for (const LevelBook::Sec& s : secs) {
    // A second counts as live only when it is louder than -100 dB; speech is counted separately by
    // the second's own test.
    if (s.db > silentDb) ++m.live;
    if (s.speechy()) ++m.speech;
    levels.push_back(s.db);
  }
  if (!levels.empty()) {
    std::sort(levels.begin(), levels.end());
    // With an even count this is the upper of the two middle values: four sorted seconds give
    // index 2. With no history both levels stay at -120.
    m.medianDb = levels[levels.size() / 2];
    m.maxDb = levels.back();
  }
  return m;
}

Verdict verdict(bool recording, std::optional<bool> lidClosed, bool mainBuiltIn, const std::vector<Mic>& mics) {
  if (!recording) return {};
  const bool outsideLive =
      std::any_of(mics.begin(), mics.end(), [](const Mic& m) { return !m.builtIn && m.live > 0; });
  // An outside microphone that has heard anything keeps the recording listening even with the lid
  // closed; the lid is checked before silence, so it wins when both hold.
  if (!outsideLive && lidClosed == true && mainBuiltIn) return {false, QStringLiteral("lid closed"), lidNote};
  const bool allSilent = !mics.empty() && std::all_of(mics.begin(), mics.end(), [](const Mic& m) {
    // Every microphone needs at least 30 s of history, so a fresh one cannot be called silent, and
    // an empty list never is.
    return m.window >= evidenceSeconds && m.live == 0;
  });
  if (allSilent) return {false, QStringLiteral("silent"), silentNote};
  return {true, QStringLiteral("listening"), QString()};
}

QJsonObject statusFields(const Verdict& v, bool recording, std::optional<bool> lidClosed, const QString& mainMic,
                         const std::vector<Mic>& mics, const Light& light) {
  QJsonArray list;
  for (const Mic& m : mics) list.append(m.json());
  QJsonObject out{{QStringLiteral("capturing"), v.hearing},
                  {QStringLiteral("recorder_running"), recording},
                  {QStringLiteral("mic_state"), v.state},
                  {QStringLiteral("main_mic"), mainMic},
                  {QStringLiteral("mics"), list},
                  {QStringLiteral("light_recorder"),
                   QJsonObject{{QStringLiteral("active"), light.active},
                               {QStringLiteral("light_class"), light.lightClass},
                               {QStringLiteral("on_battery"), light.onBattery},
                               {QStringLiteral("remember_lines_waiting"), light.deferred}}}};
  // Optional keys are left out, not written empty: mic_note only with a note, lid_closed only when
  // the lid state is known.
  if (!v.note.isEmpty()) out.insert(QStringLiteral("mic_note"), v.note);
  if (lidClosed) out.insert(QStringLiteral("lid_closed"), *lidClosed);
  return out;
}

QString logLine(const Verdict& v, std::optional<bool> lidClosed, const QString& mainMic) {
  QString line = QStringLiteral("Quillon: mic truth: ") + v.state;
  if (!v.note.isEmpty()) line += QStringLiteral(" (") + v.note + QLatin1Char(')');
  line += QStringLiteral(", lid ") +
          (lidClosed ? (*lidClosed ? QStringLiteral("closed") : QStringLiteral("open")) : QStringLiteral("none"));
  return line + QStringLiteral(", main mic ") + mainMic;
}
}  // namespace MicTruth
