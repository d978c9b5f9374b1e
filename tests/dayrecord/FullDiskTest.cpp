#include "DayRecordFixture.h"
#include "core/Json.h"
#include "core/JsonLines.h"
#include "dayrecord/AppendBacklog.h"
#include "support/TinyDisk.h"

#include <QFileInfo>
#include <QJsonArray>

namespace {

// Every line of the file is a whole object: nothing torn, nothing glued.
void expectWholeLines(const QByteArray& bytes) {
  EXPECT_TRUE(bytes.isEmpty() || bytes.endsWith('\n'));
  EXPECT_EQ(static_cast<qsizetype>(JsonLines::parse(bytes).size()), bytes.count('\n'));
}

std::vector<QString> texts(const std::vector<DayLine>& lines) {
  std::vector<QString> out;
  for (const DayLine& l : lines) out.push_back(l.text);
  return out;
}
}  // namespace

// The day record's files on a small disk of their own.
class FullDiskTest : public DayRecordTest {
 protected:
  void SetUp() override {
    DayRecordTest::SetUp();
    root = disk.path() + QStringLiteral("/rec");
    memory->setRoot(root);
  }
  void TearDown() override {
    disk.makeRoom();
    DayRecordTest::TearDown();
    memory.reset();  // before the disk goes
  }
  void waitForIO() { memory->io().sync([] {}); }
  // One line written at ten, then the disk fills and a hundred private lines
  // from `stretch` on wait in memory.
  void keptThenWaiting(const QString& kept, double stretch) {
    clock.setNow(ten);
    memory->ingest(kept, ten, you, false);
    memory->flushIO();
    disk.fill();
    for (int i = 1; i <= 100; ++i) {
      clock.setNow(stretch + i);
      memory->ingest(QStringLiteral("a private thing said at second %1 of the stretch").arg(i), stretch + i, you, false);
    }
    waitForIO();
  }
  std::vector<QString> feedTexts() const {
    std::vector<QString> out;
    for (const QJsonObject& row : JsonLines::read(memory->liveFile(day)))
      out.push_back(row.value(QStringLiteral("line")).toString().section(QStringLiteral(": "), 1));
    return out;
  }

  // What the owner was told, as "title: detail".
  struct Notices final : AttentionSink {
    QStringList titles;
    void notice(const QString& title, const QString& detail, bool) override { titles << title + ": " + detail; }
  } owner;
  TinyDisk disk{512 * 1024};
  const QString day = QStringLiteral("2026-11-18");
  const double ten = utcAt(2026, 11, 18, 10, 0, 0);
};

TEST_F(FullDiskTest, LinesSaidWhileTheDiskIsFullAreWrittenInOrderWhenSpaceReturns) {
  SCOPED_TRACE(disk.kind());
  memory->attention = &owner;
  std::vector<QString> said;
  auto say = [&](int i) {
    said.push_back(QStringLiteral("line %1 said while the disk was full or not").arg(i));
    clock.setNow(ten + i);
    ASSERT_TRUE(memory->ingest(said.back(), ten + i, you, false));
  };
  say(0);
  memory->flushIO();
  disk.fill();
  for (int i = 1; i <= 200; ++i) say(i);  // more than the slack of the file's last block
  waitForIO();
  expectWholeLines(TestEnv::readFile(dayFile(day)));
  EXPECT_LT(linesOf(day).size(), said.size()) << "the disk took every line; the test shows nothing";
  // Told once for the whole stretch, not per line or per file.
  ASSERT_TRUE(TestEnv::waitFor([&] { return !owner.titles.isEmpty(); })) << "the owner was never told";
  EXPECT_EQ(owner.titles.size(), 1) << owner.titles.join('\n').toStdString();
  EXPECT_TRUE(owner.titles.value(0).startsWith("Quillon can't save what is said: " + dayFile(day)))
      << owner.titles.value(0).toStdString();

  disk.makeRoom();
  clock.setNow(ten + 300);
  memory->tick(ten + 300);  // the next tick finds room
  waitForIO();
  EXPECT_EQ(texts(linesOf(day)), said);
  EXPECT_EQ(feedTexts(), said);
  expectWholeLines(TestEnv::readFile(dayFile(day)));
  // And once more when what waited is written.
  ASSERT_TRUE(TestEnv::waitFor([&] { return owner.titles.size() == 2; })) << owner.titles.join('\n').toStdString();
  EXPECT_TRUE(owner.titles[1].startsWith("What was said is saved again: The ")) << owner.titles[1].toStdString();
  memory->ingest(QStringLiteral("said once there was room"), ten + 301, you, false);
  waitForIO();
  EXPECT_FALSE(TestEnv::waitFor([&] { return owner.titles.size() > 2; }, 300)) << owner.titles.join('\n').toStdString();

  memory->flushIO();
  const QString md = QString::fromUtf8(TestEnv::readFile(memory->transcriptMD(day)));
  EXPECT_TRUE(md.contains(said.back())) << md.toStdString();
}

TEST_F(FullDiskTest, AForgetReachesLinesThatStillWaitForTheDisk) {
  SCOPED_TRACE(disk.kind());
  keptThenWaiting(QStringLiteral("kept from before"), ten + 60);
  clock.setNow(ten + 200);
  memory->forget(ten + 30, ten + 200);
  waitForIO();

  disk.makeRoom();
  clock.setNow(ten + 400);
  memory->ingest(QStringLiteral("said after the forget"), ten + 400, you, false);
  memory->flushIO();
  EXPECT_EQ(texts(linesOf(day)),
            (std::vector<QString>{QStringLiteral("kept from before"), QStringLiteral("said after the forget")}));
  EXPECT_FALSE(TestEnv::readFile(memory->liveFile(day)).contains("private"));
}

// Delete everything also lets go of the lines that wait for the disk, or
// they would come back in a fresh day file once it takes writes again.
TEST_F(FullDiskTest, DeleteEverythingDropsTheLinesThatWaitForTheDisk) {
  SCOPED_TRACE(disk.kind());
  keptThenWaiting(QStringLiteral("written before the disk filled"), ten);
  bool deleted = false;
  memory->deleteEverythingLocal(nullptr, [&](bool) { deleted = true; });
  ASSERT_TRUE(TestEnv::waitFor([&] { return deleted; }, 20000));

  disk.makeRoom();
  clock.setNow(ten + 400);
  memory->tick(ten + 400);
  memory->flushIO();
  EXPECT_FALSE(QFileInfo::exists(dayFile(day))) << TestEnv::readFile(dayFile(day)).toStdString();
  EXPECT_FALSE(QFileInfo::exists(memory->liveFile(day)));
  EXPECT_FALSE(QFileInfo::exists(memory->transcriptMD(day)));
}

// A burst is written to the day file and the live feed at once; the
// Markdown follows at most every five seconds, by the line's clock.
TEST_F(DayRecordTest, MarkdownFollowsTheLinesAtMostEveryFiveSeconds) {
  const QString day = QStringLiteral("2026-11-18");
  const double ten = utcAt(2026, 11, 18, 10, 0, 0);
  auto markdown = [&] { return QString::fromUtf8(TestEnv::readFile(memory->transcriptMD(day))); };
  clock.setNow(ten);
  memory->ingest(QStringLiteral("the first words of the day"), ten, you, false);
  memory->io().sync([] {});
  EXPECT_TRUE(markdown().contains(QStringLiteral("the first words of the day")));

  for (int i = 1; i <= 20; ++i) {
    clock.setNow(ten + i * 0.2);
    memory->ingest(QStringLiteral("burst line %1").arg(i), ten + i * 0.2, you, false);
  }
  memory->io().sync([] {});
  EXPECT_EQ(linesOf(day).size(), 21u);
  EXPECT_EQ(JsonLines::read(memory->liveFile(day)).size(), 21u);
  EXPECT_EQ(Json::decodeObject(TestEnv::readFile(memory->stateFile()))->value(QStringLiteral("lastLineAt")).toDouble(),
            ten + 4);
  EXPECT_FALSE(markdown().contains(QStringLiteral("burst line")));

  memory->tick(ten + 4.9);
  memory->io().sync([] {});
  EXPECT_FALSE(markdown().contains(QStringLiteral("burst line")));
  memory->tick(ten + 5);
  memory->io().sync([] {});
  EXPECT_TRUE(markdown().contains(QStringLiteral("burst line 20")));
}

// Past its memory limit the backlog keeps the oldest lines and drops newer
// ones; what it kept still reaches the file whole and in order.
TEST(AppendBacklog, KeepsWhatFitsItsLimitInOrder) {
  TinyDisk disk(2 * AppendBacklog::limitBytes);
  SCOPED_TRACE(disk.kind());
  const QString path = disk.path() + QStringLiteral("/day.jsonl");
  ASSERT_TRUE(JsonLines::appendEncoded(path, {QByteArrayLiteral(R"({"n":0})")}));
  disk.fill();
  AppendBacklog backlog;
  const QByteArray pad(1000, 'x');
  const int count = static_cast<int>(AppendBacklog::limitBytes / 1000) + 100;
  for (int i = 1; i <= count; ++i) backlog.append(path, R"({"n":)" + QByteArray::number(i) + R"(,"pad":")" + pad + "\"}");
  EXPECT_FALSE(backlog.retry());
  const qsizetype kept = backlog.waitingLines();
  EXPECT_LT(kept, count);
  EXPECT_GT(kept, count / 2);

  disk.makeRoom();
  ASSERT_TRUE(backlog.retry());
  EXPECT_TRUE(backlog.empty());
  const auto rows = JsonLines::read(path);
  ASSERT_GT(rows.size(), static_cast<size_t>(kept));
  for (size_t i = 0; i < rows.size(); ++i) ASSERT_EQ(rows[i].value(QStringLiteral("n")).toInt(), static_cast<int>(i));
}
