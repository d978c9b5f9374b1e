/*
 * Tests PDF page layout and export naming. cuts splits a height in points into page spans of at
 * most 712, ending a page just below the lowest element that fits when one lies far enough down.
 * chunks groups pages into runs spanning at most 14000 points. measurement parses the measuring
 * script's JSON answer into a height and elements. exportURL picks an unused file name under
 * Exports.
 */
#include "docs/PdfExport.h"
#include "docs/PdfPages.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace PdfPages;

TEST(PdfPages, CutsEndBelowTheLastTextElementThatFits) {
  struct Case {
    const char* name;
    double height;
    std::vector<Element> elements;
    std::vector<Cut> first;  // the first pages
    size_t count;
  };
  // Each element is a position and a heading flag. With no elements, 2000 points cut at 712 and
  // 1424. An element at 200 is too high to end a page, while one at 700 ends it there. When a
  // heading at 650 would end the page, the element at 500 does, and the next page runs to 1212.
  // When only headings fit, the lowest one still ends the page. Under a point gives no pages, and
  // 2500 pages' worth stops at 2000 pages.
  const Case cases[] = {
      {"short", 100, {}, {{0, 100}}, 1},
      {"no elements", 2000, {}, {{0, 712}, {712, 1424}, {1424, 2000}}, 3},
      {"too early to cut", 2000, {{200, false}}, {{0, 712}, {712, 1424}}, 3},
      {"a candidate", 2000, {{700, false}}, {{0, 700}}, 3},
      {"past the page", 2000, {{713, false}}, {{0, 712}}, 3},
      {"not below a heading", 2000, {{650, true}, {500, false}}, {{0, 500}, {500, 1212}}, 4},
      {"only headings", 2000, {{500, true}, {650, true}}, {{0, 650}}, 3},
      {"nothing to print", 0.4, {}, {}, 0},
      {"the last page", 712 * 2500.0, {}, {{0, 712}}, 2000},
  };
  for (const Case& c : cases) {
    const std::vector<Cut> pages = cuts(c.height, c.elements);
    EXPECT_EQ(pages.size(), c.count) << c.name;
    ASSERT_GE(pages.size(), c.first.size()) << c.name;
    EXPECT_EQ(std::vector<Cut>(pages.begin(), pages.begin() + static_cast<long>(c.first.size())), c.first) << c.name;
  }
}

TEST(PdfPages, ChunksSpanAtMost14000Points) {
  // 19 pages of 712 come to 13528 points, and a 20th would make 14240 and pass 14000. So 45 pages
  // split into 19, 19 and 7.
  const auto parts = chunks(cuts(712 * 45.0, {}));
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[0].size(), 19u);
  EXPECT_EQ(parts[0].back().bottom, 13528);
  EXPECT_EQ(parts[1].front().top, 13528);
  EXPECT_EQ(parts[2].size(), 45u - 38u);
  // Even no pages give one chunk, which is empty.
  EXPECT_EQ(PdfPages::chunks({}).size(), 1u);
  EXPECT_TRUE(PdfPages::chunks({}).front().empty());
}

TEST(PdfPages, TheMeasuringAnswerMustHoldAHeight) {
  // Pins the measuring script's length.
  EXPECT_EQ(measureScript().size(), 311);
  // The second number is the element count, or -1 when the answer is refused. In "b", only
  // [number, flag] pairs count, so [1, 0] and [5.5, 1] are kept and the rest are skipped. A "b"
  // that is not an array gives no elements. A zero, too large or string height, a non-object
  // answer, or text that is not JSON is refused.
  const std::pair<const char*, int> answers[] = {
      {R"({"h": 10, "b": [[1, 0], [2], [3, "x"], "y", [4, 1, 2], [5.5, 1]]})", 2},
      {R"({"h": 10, "b": "none"})", 0},
      {R"({"h": 0, "b": []})", -1},
      {R"({"h": 2000000, "b": []})", -1},
      {R"({"h": "10", "b": []})", -1},
      {R"([10])", -1},
      {R"(not json)", -1},
  };
  for (const auto& [text, elements] : answers) {
    const auto m = measurement(QString::fromUtf8(text));
    EXPECT_EQ(m ? static_cast<int>(m->elements.size()) : -1, elements) << text;
  }
  // A script answer that is not a string is refused.
  EXPECT_FALSE(measurement(QVariant(10)));
  // 1999999.5 is still accepted, so the height limit lies just below 2000000. A flag of 1 marks a
  // heading and 0 does not.
  const auto m = measurement(QStringLiteral(R"({"h": 1999999.5, "b": [[5.5, 1], [7, 0]]})"));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->height, 1999999.5);
  EXPECT_TRUE(m->elements[0].heading);
  EXPECT_FALSE(m->elements[1].heading);
}

TEST(PdfExport, NamesAFreeFileInExports) {
  TestEnv::ScopedZone zone("America/New_York");
  const QString root = TestEnv::freshDir(QStringLiteral("rec"));
  const double start = 1792605930;  // 2026-10-21 2:05:30pm
  const QStringList all{"notes", "summary", "clean", "raw"};
  // The name is the local start minute, then the title with ':' and '/' turned into '-', then the
  // parts label. All four parts are labelled "Everything", and the Exports folder is created on
  // the way.
  EXPECT_EQ(ConversationDocs::exportURL(root, start, QStringLiteral("Plan: Q3/Q4"), all),
            root + QStringLiteral("/Exports/2026-10-21 2-05pm Plan- Q3-Q4 - Everything.pdf"));
  EXPECT_TRUE(QDir(root + QStringLiteral("/Exports")).exists());

  const QString longTitle = QString(80, QLatin1Char('t'));
  // Titles are cut to 60 characters.
  EXPECT_TRUE(ConversationDocs::exportURL(root, start, longTitle, {QStringLiteral("notes")})
                  .endsWith(QString(60, QLatin1Char('t')) + QStringLiteral(" - Notes.pdf")));
  EXPECT_TRUE(ConversationDocs::exportURL(root, start, QStringLiteral("T"), {QStringLiteral("clean"), QStringLiteral("raw")})
                  .endsWith(QStringLiteral(" T - Clean and Raw.pdf")));
  // A newline in the title becomes '-', and no parts leave an empty label.
  EXPECT_TRUE(ConversationDocs::exportURL(root, start, QStringLiteral("T\nU"), {}).endsWith(QStringLiteral(" T-U - .pdf")));
  // A part name from a console command cannot lead the file out of Exports.
  EXPECT_EQ(QFileInfo(ConversationDocs::exportURL(root, start, QStringLiteral("T"), {QStringLiteral("../../x")})).path(),
            root + QStringLiteral("/Exports"));

  // When the name is taken, " (2)" and then " (3)" is added before the extension.
  const QString first = ConversationDocs::exportURL(root, start, QStringLiteral("T"), all);
  TestEnv::writeFile(first, "pdf");
  const QString second = ConversationDocs::exportURL(root, start, QStringLiteral("T"), all);
  EXPECT_TRUE(second.endsWith(QStringLiteral("T - Everything (2).pdf")));
  TestEnv::writeFile(second, "pdf");
  EXPECT_TRUE(ConversationDocs::exportURL(root, start, QStringLiteral("T"), all).endsWith(QStringLiteral("(3).pdf")));
}
