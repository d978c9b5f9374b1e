/*
 * Checks SystemTrayItem on a platform with no tray, where the item still keeps its visibility and
 * tooltip and reports the missing tray in the log once, and checks that tinting a picture swaps
 * its colour while keeping each pixel's alpha.
 */
#include "platform/log/FakeLogSink.h"
#include "platform/ui/SystemTrayItem.h"

#include <gtest/gtest.h>

TEST(SystemTrayItem, WithoutATrayTheItemIsKeptAndTheLackLoggedOnce) {
  FakeLogSink sink;
  // The sink goes in before the item is built and comes out before the checks, so it catches every
  // line from construction and the three setVisible calls.
  AppLog::setSink(&sink);
  SystemTrayItem item;
  EXPECT_FALSE(item.available());  // offscreen has no tray
  item.setVisible(true);
  item.setVisible(false);
  item.setVisible(true);
  AppLog::setSink(nullptr);
  EXPECT_TRUE(item.isVisible());
  // Three setVisible calls give one log line, so the missing tray is reported once, not once per
  // call.
  EXPECT_EQ(sink.lines().filter(QStringLiteral("no system tray")).size(), 1);
  item.setToolTip(QStringLiteral("Quillon: ready to listen"));
  EXPECT_EQ(item.toolTip(), QStringLiteral("Quillon: ready to listen"));
}

TEST(SystemTrayItem, TemplatePicturesAreTintedKeepingTheirShape) {
  QImage glyph(4, 4, QImage::Format_ARGB32_Premultiplied);
  glyph.fill(Qt::transparent);
  // One opaque pixel and one at alpha 128. After tinting they should keep alpha 255 and 128, and
  // the transparent corner should stay at 0.
  glyph.setPixelColor(1, 1, QColor(0, 0, 0, 255));
  glyph.setPixelColor(2, 2, QColor(0, 0, 0, 128));
  const QImage tinted = SystemTrayItem::tinted(glyph, QColor(0xe8, 0xea, 0xed));
  EXPECT_EQ(tinted.pixelColor(1, 1), QColor(0xe8, 0xea, 0xed));
  EXPECT_EQ(tinted.pixelColor(2, 2).alpha(), 128);
  EXPECT_EQ(tinted.pixelColor(0, 0).alpha(), 0);

  SystemTrayItem item;
  EXPECT_FALSE(item.hasImage());
  item.setImage(glyph, true);
  EXPECT_TRUE(item.hasImage());
}
