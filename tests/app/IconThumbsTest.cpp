/*
 * Tests that the icon and halo pickers list every choice in a fixed order, attach each picture as
 * base64 text read from the directory the callback returns, and build those pictures once per
 * IconThumbs object.
 */
#include "app/IconThumbs.h"
#include "support/TestEnv.h"
#include "support/Utf8.h"

#include <QFile>
#include <QImage>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {
// Collects one string field from each row in row order; a row without the key gives an empty
// string, which these tests count as "no picture".
QStringList field(const QJsonArray& rows, const char* key) {
  QStringList out;
  for (const QJsonValue& row : rows) out << row.toObject().value(s(key)).toString();
  return out;
}
}  // namespace

TEST(IconThumbs, EveryChoiceInListOrderAndThumbnailsMadeOnce) {
  const QString dir = TestEnv::freshDir(s("icons"));
  QFile::copy(s(QUILLON_SOURCE_DIR "/icons/fan-slate.png"), dir + s("/fan-slate.png"));
  IconThumbs thumbs([dir] { return dir; });

  const QJsonArray icons = thumbs.iconsForUI();
  EXPECT_EQ(field(icons, "key"), QStringList({s("rings-black"), s("rings-ivory"), s("rings-slate"), s("rings-charcoal"),
                                              s("fan-black"), s("fan-ivory"), s("fan-slate"), s("fan-charcoal")}));
  const QStringList pictures = field(icons, "thumb");
  // The fresh directory holds only fan-slate.png, so seven of the eight thumbs are empty; index 6
  // is fan-slate in the expected key order.
  EXPECT_EQ(pictures.count(QString()), 7);  // only fan-slate has a picture here
  EXPECT_EQ(QByteArray::fromBase64(pictures.at(6).toLatin1()), TestEnv::readFile(dir + s("/fan-slate.png")));

  // Replaced or added pictures change nothing later in the same run.
  QFile::copy(s(QUILLON_SOURCE_DIR "/icons/rings-black.png"), dir + s("/rings-black.png"));
  // The second call returns the first call's pictures even though rings-black.png now exists.
  EXPECT_EQ(field(thumbs.iconsForUI(), "thumb"), pictures);

  const QJsonArray halos = thumbs.haloStylesForUI();
  EXPECT_EQ(field(halos, "key"), QStringList({s("A"), s("B"), s("C"), s("D"), s("E")}));
  EXPECT_EQ(field(halos, "label").first(), s("Soft halo"));
  for (const QString& thumb : field(halos, "thumb")) {
    const QImage picture = QImage::fromData(QByteArray::fromBase64(thumb.toLatin1()), "PNG");
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.size(), QSize(68, 63));
    EXPECT_EQ(picture.pixelColor(2, 30).red(), 43);  // the dark plate
    int white = 0;
    for (int y = 0; y < picture.height(); ++y)
      for (int x = 0; x < picture.width(); ++x) white += picture.pixelColor(x, y).lightness() > 200;
    EXPECT_GT(white, 40);  // the glyph, drawn in white
  }
}

TEST(IconThumbs, ShippedIconsCoverEveryChoice) {
  IconThumbs thumbs([] { return s(QUILLON_SOURCE_DIR "/icons"); });
  // With the shipped icon folder no thumb is empty, so every key finds its picture.
  EXPECT_FALSE(field(thumbs.iconsForUI(), "thumb").contains(QString()));
}
