// The conversation PDF through the real offscreen web engine, the real
// printer and qpdf, read back with poppler's tools.
#include "core/ChildProcess.h"
#include "docs/DocFile.h"
#include "docs/PDFPrinter.h"
#include "docs/PdfExport.h"
#include "docs/PdfPages.h"
#include "platform/web/WebEnginePagePrinter.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <cmath>
#include <gtest/gtest.h>

namespace {
// Paragraphs "P<n>." of a few lines each, a second- or third-level heading
// before every fifth; `paragraphs` sets the length.
QString fixturePage(int paragraphs) {
  QString html = QStringLiteral(
      "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><style>"
      "body{font:11pt/1.45 \"DejaVu Sans\",sans-serif;margin:0;padding:0 40px}p{margin:0 0 6pt}"
      "h2,h3{margin:12pt 0 4pt}</style></head><body><h1>Fixture</h1>");
  for (int n = 1; n <= paragraphs; ++n) {
    if (n % 5 == 0) html += QStringLiteral("<h%1>Heading%2 about the next part</h%1>").arg(n % 10 == 0 ? 2 : 3).arg(n);
    html += QStringLiteral("<p>P%1. ").arg(n) +
            QStringLiteral("The quick brown fox jumps over the lazy dog again. ").repeated(2 + n % 7) + QStringLiteral("</p>");
  }
  return html + QStringLiteral("</body></html>");
}

QString run(const QString& program, const QStringList& args) {
  ChildRequest r;
  r.program = program;
  r.args = args;
  r.timeLimit = 120;
  return QString::fromUtf8(ChildProcess::run(r).out);
}

// The page's breaks as the printer will choose them, measured in a view of its own.
std::vector<PdfPages::Cut> expectedCuts(const QString& html) {
  WebEnginePagePrinter view;
  bool loaded = false, measured = false;
  QVariant answer;
  view.load(html, [&](bool ok) {
    loaded = ok;
    view.runScript(PdfPages::measureScript(), [&](const QVariant& v) {
      answer = v;
      measured = true;
    });
  });
  TestEnv::waitFor([&] { return measured; }, 120000);
  const auto m = PdfPages::measurement(answer);
  if (!loaded || !m) return {};
  std::vector<PdfPages::Element> elements = m->elements;
  for (auto& e : elements) e.y *= PagePrinter::pointsPerPixel;
  return PdfPages::cuts(m->height * PagePrinter::pointsPerPixel, elements);
}

bool print(const QString& html, const QString& target) {
  WebEnginePagePrinter pages;
  PDFPrinter printer(pages);
  std::optional<bool> ok;
  printer.print(html, target, [&](bool done) { ok = done; });
  TestEnv::waitFor([&] { return ok.has_value(); }, 300000);
  return ok.value_or(false);
}

void checkPages(int paragraphs) {
  const QString dir = TestEnv::freshDir(QStringLiteral("print"));
  const QString html = dir + QStringLiteral("/page.html");
  TestEnv::writeFile(html, fixturePage(paragraphs).toUtf8());
  const auto cuts = expectedCuts(html);
  ASSERT_FALSE(cuts.empty());
  const QString pdf = TestEnv::freshDir(QStringLiteral("out")) + QStringLiteral("/doc.pdf");
  ASSERT_TRUE(print(html, pdf));

  const QString info = run(QStringLiteral("pdfinfo"), {pdf});
  EXPECT_TRUE(info.contains(QStringLiteral("612 x 792 pts"))) << info.toStdString();
  EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+%1\\n").arg(cuts.size())))) << info.toStdString();

  // What a reader sees on each page: its stretch of the document, 40 pt below
  // the top (a page is drawn from its chunk's rendering through a clip; the
  // clipped text stays in the file, as the rendering is shared).
  QStringList pages;
  for (size_t p = 0; p < cuts.size(); ++p) {
    const QString n = QString::number(p + 1);
    const QString height = QString::number(std::ceil(cuts[p].bottom - cuts[p].top));
    pages << run(QStringLiteral("pdftotext"), {QStringLiteral("-f"), n, QStringLiteral("-l"), n, QStringLiteral("-x"),
                                               QStringLiteral("0"), QStringLiteral("-y"), QStringLiteral("40"),
                                               QStringLiteral("-W"), QStringLiteral("612"), QStringLiteral("-H"), height,
                                               pdf, QStringLiteral("-")});
  }
  int next = 1;
  for (qsizetype p = 0; p < static_cast<qsizetype>(cuts.size()); ++p) {
    const QStringList lines = pages.value(p).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty()) << "page " << p + 1 << " is blank";
    // A page begins with the element after its cut: a paragraph or a heading, never the middle of one.
    if (p > 0)
      EXPECT_TRUE(lines.first().startsWith(QStringLiteral("P")) || lines.first().startsWith(QStringLiteral("Heading")))
          << "page " << p + 1 << " begins \"" << lines.first().toStdString() << "\"";
    // Every possible break falls after text, so no page ends below a heading.
    if (p + 1 < static_cast<qsizetype>(cuts.size()))
      EXPECT_FALSE(lines.last().startsWith(QStringLiteral("Heading"))) << "page " << p + 1 << " ends below a heading";
    // Each paragraph once, in order: nothing lost or doubled at a page or chunk boundary.
    for (const QString& line : lines) {
      const auto m = QRegularExpression(QStringLiteral("^P(\\d+)\\. ")).match(line);
      if (!m.hasMatch()) continue;
      EXPECT_EQ(m.captured(1).toInt(), next) << "on page " << p + 1;
      next = m.captured(1).toInt() + 1;
    }
  }
  EXPECT_EQ(next, paragraphs + 1);
}
}  // namespace

TEST(PdfRender, AShortPageBreaksWhereTheRuleSays) { checkPages(30); }

TEST(PdfRender, ALongPageAcrossChunksLosesAndDoublesNothing) { checkPages(420); }

// The page is made from transcripts: it reads only its own folder.
TEST(PdfRender, ThePageReadsNothingOutsideItsFolder) {
  const QString outside = TestEnv::freshDir(QStringLiteral("outside")) + QStringLiteral("/secret.css");
  TestEnv::writeFile(outside, "p { color: rgb(1, 2, 3); }");
  const QString dir = TestEnv::freshDir(QStringLiteral("print"));
  TestEnv::writeFile(dir + QStringLiteral("/own.css"), "h1 { color: rgb(4, 5, 6); }");
  TestEnv::writeFile(dir + QStringLiteral("/page.html"),
                     ("<html><head><link rel=stylesheet href=\"own.css\"><link rel=stylesheet href=\"file://" +
                      outside + "\"></head><body><h1>x</h1><p>y</p></body></html>")
                         .toUtf8());
  WebEnginePagePrinter view;
  QVariant colours;
  bool done = false;
  view.load(dir + QStringLiteral("/page.html"), [&](bool) {
    view.runScript(QStringLiteral("getComputedStyle(document.querySelector('h1')).color + '|' + "
                                  "getComputedStyle(document.querySelector('p')).color"),
                   [&](const QVariant& v) {
                     colours = v;
                     done = true;
                   });
  });
  ASSERT_TRUE(TestEnv::waitFor([&] { return done; }, 120000));
  EXPECT_EQ(colours.toString(), QStringLiteral("rgb(4, 5, 6)|rgb(0, 0, 0)"));
}

TEST(PdfRender, TheEnginesPageBecomesAnExport) {
  TestEnv::ScopedZone zone("America/New_York");
  const QString root = TestEnv::freshDir(QStringLiteral("rec"));
  QDir().mkpath(root + QStringLiteral("/Transcripts"));
  QByteArray day;
  for (int i = 0; i < 60; ++i)
    day += QStringLiteral("{\"t\":%1,\"text\":\"line %2 of the talk about the lease and the deposit\",\"who\":\"%3\"}\n")
               .arg(1772651730 + i * 20)
               .arg(i)
               .arg(i % 3 ? QStringLiteral("You") : QStringLiteral("Sam"))
               .toUtf8();
  TestEnv::writeFile(root + QStringLiteral("/Transcripts/2026-03-04.jsonl"), day);
  const QString to = ConversationDocs::exportURL(root, 1772651730, QStringLiteral("Lease"), {"notes", "summary", "clean", "raw"});
  EXPECT_TRUE(to.endsWith(QStringLiteral("/Exports/2026-03-04 2-15pm Lease - Everything.pdf")));

  WebEnginePagePrinter pages;
  PDFPrinter printer(pages);
  std::optional<std::optional<QString>> result;
  ConversationDocs::pdf(printer, QStringLiteral("conv-2026-03-04-1772651730"), {"notes", "summary", "clean", "raw"}, root,
                        QStringLiteral(QUILLON_SOURCE_DIR "/engine"), to, [&](std::optional<QString> r) { result = r; });
  ASSERT_TRUE(TestEnv::waitFor([&] { return result.has_value(); }, 300000));
  ASSERT_EQ(*result, std::optional<QString>(to));
  const QString text = run(QStringLiteral("pdftotext"), {to, QStringLiteral("-")});
  EXPECT_TRUE(text.contains(QStringLiteral("[60] You: line 59 of the talk"))) << text.toStdString();
  EXPECT_TRUE(run(QStringLiteral("pdfinfo"), {to}).contains(QStringLiteral("612 x 792 pts")));
}
