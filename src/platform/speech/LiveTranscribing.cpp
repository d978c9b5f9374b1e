/*
 * Text trimming, channel downmixing and locale matching for the live speech engines.
 */
#include "platform/speech/LiveTranscribing.h"

namespace LiveSpeech {
namespace {
// A tab is tested on its own because it is not in the space-separator category; line feeds are
// neither, so they are kept.
bool isSpaceOrTab(QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; }
}  // namespace

QString trimmed(const QString& text) {
  qsizetype from = 0, to = text.size();
  while (from < to && isSpaceOrTab(text.at(from))) ++from;
  while (to > from && isSpaceOrTab(text.at(to - 1))) --to;
  return text.mid(from, to - from);
}

std::vector<float> downmix(const PcmView& buffer) {
  std::vector<float> mono;
  // Null samples or fewer than one channel give an empty result.
  if (!buffer.samples || buffer.channels < 1) return mono;
  mono.resize(buffer.frames);
  const auto channels = static_cast<std::size_t>(buffer.channels);
  for (std::size_t f = 0; f < buffer.frames; ++f) {
    float sum = 0;
    for (std::size_t c = 0; c < channels; ++c) sum += buffer.samples[f * channels + c];
    // Averages each frame: stereo 0.5 and -0.1 gives 0.2.
    mono[f] = sum / static_cast<float>(channels);
  }
  return mono;
}

QString bcp47(const QString& localeId) {
  QString tag = localeId.trimmed();
  tag.replace(QLatin1Char('_'), QLatin1Char('-'));
  return tag;
}

QString bestLocale(const QString& requested, const QStringList& supported) {
  if (supported.isEmpty()) return QStringLiteral("en-US");
  const QString wanted = bcp47(requested);
  for (const QString& locale : supported)
    if (bcp47(locale) == wanted) return requested;
  for (const QString& locale : supported)
    if (bcp47(locale).startsWith(QLatin1String("en"))) return locale;
  return supported.first();
}
}  // namespace LiveSpeech
