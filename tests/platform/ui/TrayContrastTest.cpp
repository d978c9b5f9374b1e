#include "app/StatusItem.h"
#include "platform/ui/SystemTrayItem.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QSystemTrayIcon>
#include <gtest/gtest.h>

// Runs on a private X server beside a real tray host, once with a light
// panel and once with a dark one (QUILLON_TRAY_PANEL names which).
namespace {
double luminance(QRgb c) { return (0.2126 * qRed(c) + 0.7152 * qGreen(c) + 0.0722 * qBlue(c)) / 255.0; }

// The item as the tray shows it, read back from the screen.
QImage shotOfItem(const QRect& at) {
  return QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), at.width(), at.height()).toImage();
}

// Pixels that stand out from the panel (its colour read at the item's corner).
int pixelsThatStandOut(const QImage& shot) {
  const double panel = luminance(shot.pixel(0, 0));
  int n = 0;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x) n += std::abs(luminance(shot.pixel(x, y)) - panel) >= 0.4;
  return n;
}
}  // namespace

TEST(TrayContrast, TheMicrophoneGlyphStandsOutOnThePanel) {
  const QString panel = qEnvironmentVariable("QUILLON_TRAY_PANEL");
  ASSERT_TRUE(TestEnv::waitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 10000)) << "no tray host";
  for (const bool recording : {false, true}) {
    SCOPED_TRACE(recording ? "recording" : "idle");
    SystemTrayItem item;
    item.setImage(micGlyph(recording, QStringLiteral("D")), true);
    item.setVisible(true);
    QImage shot;
    // The tray embeds the item a moment after it is shown.
    ASSERT_TRUE(TestEnv::waitFor(
        [&] {
          const QRect at = item.geometry();
          if (!at.isValid()) return false;
          shot = shotOfItem(at);
          return pixelsThatStandOut(shot) > 0;
        },
        10000))
        << "the item never showed in the tray";
    const QString dir = QStringLiteral(QUILLON_BINARY_DIR "/screens");
    QDir().mkpath(dir);
    shot.save(dir + QStringLiteral("/tray-%1-%2.png").arg(panel, recording ? "recording" : "idle"));
    // The glyph is about 6 by 14 points: a fifth of that at least must read.
    EXPECT_GE(pixelsThatStandOut(shot), 18) << "on the " << panel.toStdString() << " panel";
  }
}
