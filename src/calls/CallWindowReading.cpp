#include "calls/MeetingWindowFinder.h"
#include "calls/RosterCapture.h"
#include "capture/AudioScene.h"
#include "platform/accessibility/Accessibility.h"
#include "platform/vision/TextRecognizer.h"
#include "platform/windows/TopLevelWindows.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace RosterCapture {
namespace {
const QString kMeetingApp = QStringLiteral("us.zoom.xos");

QString bundleOfName(const QString& name) {
  AudioClient client;
  client.name = name;
  return AudioSceneApps::bundleOf(client);
}
}  // namespace

QStringList zoomDescriptions(const Accessibility& accessibility) {
  const AccessibleWalk walk{{QStringLiteral("Settings"), QStringLiteral("Zoom Workplace"), QStringLiteral("Zoom")},
                            7999, 44};
  return accessibility.descriptions(
      [](const QString& binary, const QString& name) {
        return (!binary.isEmpty() && MeetingWindowFinder::bundleOfBinary(binary) == kMeetingApp) ||
               (!name.isEmpty() && bundleOfName(name) == kMeetingApp);
      },
      walk);
}

QSize captureSize(int width, int height) {
  const double scale = width <= 1 ? 1.0 : std::min(1920.0 / width, 1.0);
  return {static_cast<int>(scale * width * 2), static_cast<int>(scale * height * 2)};
}

QStringList ocrCallWindow(const TopLevelWindows& windows, const TextRecognizer& text) {
  const std::vector<TopWindow> all = windows.windows();
  const auto target = MeetingWindowFinder::pick(MeetingWindowFinder::candidates(all), std::nullopt);
  if (!target) return {};
  auto window = std::find_if(all.begin(), all.end(), [&](const TopWindow& w) { return w.id == target->id; });
  if (window == all.end()) return {};
  const QImage picture = windows.capture(window->id, captureSize(window->frame.width(), window->frame.height()));
  if (picture.isNull()) return {};
  const QStringList lines = text.lines(picture);
  // A shared slide or a speaker view may show a name or two: only a gallery counts.
  if (!looksLikeGallery(lines)) return {};
  return namesFromLines(lines);
}

bool looksLikeGallery(const QStringList& lines) {
  int candidates = 0;
  int named = 0;
  for (const QString& line : lines) {
    const QString t = line.trimmed();
    int letters = 0;
    for (char32_t c : t.toUcs4())
      if (QChar::isLetter(c)) ++letters;
    if (letters <= 2 || controlWords().count(t.toLower())) continue;
    ++candidates;
    if (nameFromLine(line)) ++named;
  }
  return candidates >= 4 && named >= 0.6 * candidates;
}

QImage drawGallery(const QStringList& names) {
  constexpr int width = 1600;
  constexpr int height = 900;
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  if (image.isNull()) return image;
  image.fill(QColor::fromRgbF(0.08f, 0.08f, 0.08f));
  if (names.isEmpty()) return image;
  QPainter painter(&image);
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(22);
  font.setWeight(QFont::Medium);
  painter.setFont(font);
  const int rows = static_cast<int>((names.size() + 3) / 4);
  const int tile = height / rows;
  for (qsizetype i = 0; i < names.size(); ++i) {
    const int x = 400 * static_cast<int>(i % 4);
    const int top = tile * static_cast<int>(i / 4);
    const float grey = 0.22f + 0.04f * static_cast<float>(i % 3);
    painter.fillRect(x + 4, top + 4, 392, tile - 8, QColor::fromRgbF(grey, grey, grey));
    painter.setPen(Qt::white);
    painter.drawText(x + 16, top + tile - 16, names.at(i));
  }
  return image;
}
}  // namespace RosterCapture
