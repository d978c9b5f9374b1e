/*
 * Checks the tray icon drawing, the one-time seeding of the tray position, and how clicks on the
 * tray reach the menu or the popover. micGlyph pictures are checked pixel by pixel.
 * seedPreferredPosition runs against three separate UserDefaults stores. Clicks are sent through
 * FakeStatusTray.
 */
#include "app/StatusItem.h"
#include "platform/ui/FakeStatusTray.h"
#include "support/TestEnv.h"

#include <QMenu>
#include <gtest/gtest.h>

namespace {
// Counts every pixel with any alpha at all. This is a rough measure of how much a glyph draws, so
// two styles that ink different amounts show up as different numbers.
int inkedPixels(const QImage& image) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) n += qAlpha(image.pixel(x, y)) > 0;
  return n;
}
}  // namespace

TEST(StatusItem, GlyphIsATemplatePictureOfTwentyByEighteenPoints) {
  const QImage plain = micGlyph(false, QStringLiteral("D"));
  // deviceIndependentSize divides by the device pixel ratio, so the picture can hold more real
  // pixels than 20 by 18.
  EXPECT_EQ(plain.deviceIndependentSize().toSize(), QSize(20, 18));
  // Black ink only: the tray tints it.
  for (int y = 0; y < plain.height(); ++y)
    for (int x = 0; x < plain.width(); ++x) {
      const QRgb px = plain.pixel(x, y);
      // Any pixel that is not fully clear must be pure black: red, green and blue summing to zero.
      if (qAlpha(px) > 0) ASSERT_EQ(qRed(px) + qGreen(px) + qBlue(px), 0);
    }
  // The base line sits near the bottom of the picture (origin bottom left).
  const int bottomRow = plain.height() - qRound(2.4 * 2);
  EXPECT_GT(qAlpha(plain.pixel(plain.width() / 2, bottomRow)), 0);
  EXPECT_EQ(qAlpha(plain.pixel(plain.width() / 2, 2)), 0);
}

TEST(StatusItem, HaloStylesDrawDifferentlyAndUnknownStylesDrawTheFirst) {
  const int mic = inkedPixels(micGlyph(false, QStringLiteral("C")));
  // With the halo off the style letter makes no difference: C and E ink the same count.
  EXPECT_EQ(inkedPixels(micGlyph(false, QStringLiteral("E"))), mic);
  QSet<int> inks;
  for (const char* s : {"A", "B", "C", "D", "E"}) {
    const int ink = inkedPixels(micGlyph(true, QString::fromLatin1(s)));
    EXPECT_GT(ink, mic) << s;
    inks.insert(ink);
  }
  // Five distinct counts means each of the five halo styles draws its own shape.
  EXPECT_EQ(inks.size(), 5);
  // Lowercase "b" is treated as an unknown style, like "Z", and draws the same picture as "A".
  EXPECT_EQ(micGlyph(true, QStringLiteral("b")), micGlyph(true, QStringLiteral("A")));
  EXPECT_EQ(micGlyph(true, QStringLiteral("Z")), micGlyph(true, QStringLiteral("A")));
}

TEST(StatusItem, PreferredPositionIsSeededOnce) {
  const QString key = QString::fromLatin1(StatusItem::positionKey);
  // Three cases: a fresh store gets 300; a store with only the legacy key has that value copied
  // over; a store that already has the key keeps 77 even when a legacy value exists.
  UserDefaults fresh(TestEnv::freshDir() + QStringLiteral("/d.json"));
  StatusItem::seedPreferredPosition(fresh);
  EXPECT_EQ(fresh.integerForKey(key), 300);

  UserDefaults legacy(TestEnv::freshDir() + QStringLiteral("/d.json"));
  legacy.set(QString::fromLatin1(StatusItem::legacyPositionKey), 1234.5);
  StatusItem::seedPreferredPosition(legacy);
  EXPECT_EQ(legacy.doubleForKey(key), 1234.5);

  UserDefaults kept(TestEnv::freshDir() + QStringLiteral("/d.json"));
  kept.set(key, 77);
  kept.set(QString::fromLatin1(StatusItem::legacyPositionKey), 5);
  StatusItem::seedPreferredPosition(kept);
  EXPECT_EQ(kept.integerForKey(key), 77);
}

TEST(StatusItem, SecondaryOrControlClickShowsTheMenuAndAPlainClickTogglesThePopover) {
  FakeStatusTray tray;
  int popovers = 0, fills = 0, refreshes = 0;
  // The three callbacks are the popover toggle, the menu fill and the status refresh. Each only
  // counts its calls.
  StatusItem item(tray, {[&] { ++popovers; },
                         [&](QMenu& menu) {
                           ++fills;
                           menu.clear();
                           menu.addAction(QStringLiteral("row %1").arg(fills));
                         },
                         [&] { ++refreshes; }});
  item.setupStatusItem();
  // Setting up the item refreshes the status exactly once.
  EXPECT_EQ(refreshes, 1);
  ASSERT_EQ(tray.held, item.menu()) << "the tray holds the item's menu";
  tray.click(StatusTray::Click::secondary);
  // The fill callback clears the menu first, so it holds one row after each opening, not a growing
  // list.
  EXPECT_EQ(item.menu()->actions().size(), 1);
  tray.click(StatusTray::Click::primary, Qt::ControlModifier);
  EXPECT_EQ(fills, 2) << "filled afresh at each opening";
  EXPECT_EQ(tray.menuPopUps, 2);
  EXPECT_EQ(item.menu()->actions().front()->text(), QStringLiteral("row 2"));
  EXPECT_EQ(popovers, 0);
  // A plain primary click opens no menu: it toggles the popover, and the fill count stays at 2.
  tray.click(StatusTray::Click::primary);
  EXPECT_EQ(popovers, 1);
  EXPECT_EQ(fills, 2);
}
