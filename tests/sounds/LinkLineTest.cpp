// quillon-sounds and the application share no code and no run-time link:
// the tool's link line names no quillon_* library, its sources include only
// their own folder, and the application neither links nor names the tool.
#include "support/TestEnv.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {
const QString sourceDir = QStringLiteral(QUILLON_SOURCE_DIR);
const QString binaryDir = QStringLiteral(QUILLON_BINARY_DIR);

// The libraries and objects a target's executable is linked from, as the
// generator wrote them: Ninja's build statement or a Makefile's link.txt.
QString linkLine(const QString& target, const QString& folder) {
  const QByteArray makefileLink =
      TestEnv::readFile(binaryDir + QStringLiteral("/%1/CMakeFiles/%2.dir/link.txt").arg(folder, target));
  if (!makefileLink.isEmpty()) return QString::fromUtf8(makefileLink);
  const QString ninja = QString::fromUtf8(TestEnv::readFile(binaryDir + QStringLiteral("/build.ninja")));
  const QRegularExpression statement(QStringLiteral("\\nbuild bin/%1: [^\\n]*\\n(  [^\\n]*\\n)*")
                                         .arg(QRegularExpression::escape(target)));
  return statement.match(ninja).captured(0);
}

QStringList filesUnder(const QString& dir) {
  QStringList files;
  QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) files.append(it.next());
  return files;
}
}  // namespace

TEST(SoundsSeparation, TheToolLinksNoApplicationLibrary) {
  const QString line = linkLine(QStringLiteral("quillon-sounds"), QStringLiteral("src/sounds"));
  ASSERT_FALSE(line.isEmpty()) << "no link line for quillon-sounds in " << binaryDir.toStdString();
  EXPECT_TRUE(line.contains(QStringLiteral("libsounds_core.a")));
  EXPECT_FALSE(line.contains(QStringLiteral("libquillon_"))) << line.toStdString();
}

TEST(SoundsSeparation, TheApplicationNeitherLinksNorStartsTheTool) {
  const QString line = linkLine(QStringLiteral("quillon"), QStringLiteral("src/app"));
  ASSERT_FALSE(line.isEmpty());
  EXPECT_FALSE(line.contains(QStringLiteral("sounds_core"))) << line.toStdString();
  EXPECT_FALSE(line.contains(QStringLiteral("quillon-sounds")));
  // Starting it would take its name; nothing of the application says it.
  for (const QString& root : {sourceDir + QStringLiteral("/src"), sourceDir + QStringLiteral("/engine")})
    for (const QString& file : filesUnder(root)) {
      if (file.startsWith(sourceDir + QStringLiteral("/src/sounds/"))) continue;
      EXPECT_FALSE(TestEnv::readFile(file).contains("quillon-sounds")) << file.toStdString();
    }
}

TEST(SoundsSeparation, TheToolIncludesOnlyItsOwnHeaders) {
  static const QRegularExpression quoted(QStringLiteral("#include \"([^\"]+)\""));
  const QStringList files = filesUnder(sourceDir + QStringLiteral("/src/sounds"));
  ASSERT_FALSE(files.isEmpty());
  for (const QString& file : files) {
    QRegularExpressionMatchIterator it = quoted.globalMatch(QString::fromUtf8(TestEnv::readFile(file)));
    while (it.hasNext()) {
      const QString header = it.next().captured(1);
      EXPECT_TRUE(header.startsWith(QStringLiteral("sounds/")) && !header.contains(QStringLiteral("..")))
          << file.toStdString() << " includes " << header.toStdString();
    }
  }
}
