/*
 * Tests PDFPrinter against a FakePagePrinter that reports loads, unloads and printed bands, and
 * can be told to fail. A print loads the page, runs the measuring script, prints the measured
 * pages chunk by chunk and answers its callback. The tests check that queued prints answer in
 * order, count real pages with pdfinfo, and show that a failed band leaves the target untouched
 * and a bad measurement or load prints nothing. They also check the debug log format, and that
 * ConversationDocs::pdf reports nothing and removes its work folder when the engine fails.
 */
#include "core/ChildProcess.h"
#include "core/Log.h"
#include "docs/DocScripts.h"
#include "docs/PDFPrinter.h"
#include "docs/PdfExport.h"
#include "platform/log/FakeLogSink.h"
#include "platform/web/FakePagePrinter.h"
#include "platform/web/WebEnginePagePrinter.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <cmath>
#include <gtest/gtest.h>

namespace {
const QStringList allParts{"notes", "summary", "clean", "raw"};

// A measuring answer for a document of `points` height with no elements.
QString plainDocument(double points) {
  // Turns a height in points into the script's pixel units, rounded up so the page is never
  // shorter than asked.
  return QStringLiteral("{\"h\": %1, \"b\": []}").arg(std::ceil(points / PagePrinter::pointsPerPixel));
}

struct Outcome {
  bool answered = false;
  bool ok = false;
};

// Starts one print and waits up to limitMs for its callback. answered stays false if the callback
// never came.
Outcome printed(PDFPrinter& printer, const QString& html, const QString& target, int limitMs = 30000) {
  Outcome o;
  printer.print(html, target, [&o](bool ok) { o = {true, ok}; });
  TestEnv::waitFor([&o] { return o.answered; }, limitMs);
  return o;
}

// Runs an external tool with a 60 time limit and returns its standard output.
QString tool(const QString& program, const QStringList& args) {
  ChildRequest r;
  r.program = program;
  r.args = args;
  r.timeLimit = 60;
  return QString::fromUtf8(ChildProcess::run(r).out);
}

int pageCount(const QString& pdf) {
  const auto m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(tool(QStringLiteral("pdfinfo"), {pdf}));
  // -1 when pdfinfo prints no page count.
  return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// The print-* work folders the printer makes under the runtime directory.
QStringList workFolders() {
  return QDir(qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/quillon"))
      .entryList({QStringLiteral("print-*")}, QDir::Dirs);
}
}  // namespace

TEST(PdfPrinter, TwoPagesFromTheFakeAndEveryCallerAnsweredInOrder) {
  FakePagePrinter pages;
  // 712 * 2.5 points fill two pages and half a third, so a.pdf has three pages.
  pages.scriptAnswer = plainDocument(712 * 2.5);
  PDFPrinter printer(pages);
  const QString dir = TestEnv::freshDir(QStringLiteral("out"));
  QStringList answers;
  printer.print(QStringLiteral("/a.html"), dir + QStringLiteral("/a.pdf"), [&](bool ok) { answers << QStringLiteral("a%1").arg(ok); });
  // The second print is queued while the first is still running, and the callbacks must come in
  // call order.
  printer.print(QStringLiteral("/b.html"), dir + QStringLiteral("/b.pdf"), [&](bool ok) { answers << QStringLiteral("b%1").arg(ok); });
  ASSERT_TRUE(TestEnv::waitFor([&] { return answers.size() == 2; }));
  EXPECT_EQ(answers, (QStringList{"a1", "b1"}));
  EXPECT_EQ(pages.loaded, (QStringList{"/a.html", "/b.html"}));
  EXPECT_EQ(pageCount(dir + QStringLiteral("/a.pdf")), 3);
  // Each page is 612 by 792 points.
  EXPECT_TRUE(tool(QStringLiteral("pdfinfo"), {dir + QStringLiteral("/b.pdf")}).contains(QStringLiteral("612 x 792 pts")));
  EXPECT_TRUE(printer.idle());
  // One unload for each of the two loads.
  EXPECT_EQ(pages.unloads, 2);
}

// The owner's file is replaced only by a whole PDF.
TEST(PdfPrinter, AFailedBandLeavesTheTargetAsItWas) {
  FakePagePrinter pages;
  pages.scriptAnswer = plainDocument(712 * 25);  // two chunks
  // The second band fails.
  pages.failBand = 2;
  PDFPrinter printer(pages);
  const QString dir = TestEnv::freshDir(QStringLiteral("out"));
  const QString fresh = dir + QStringLiteral("/fresh.pdf");
  const QString kept = dir + QStringLiteral("/kept.pdf");
  TestEnv::writeFile(kept, "the owner's earlier export");
  EXPECT_EQ(printed(printer, QStringLiteral("/p.html"), fresh).ok, false);
  // Cleared so the count below covers only the second print: the first band and the failing one,
  // and nothing after it.
  pages.bands.clear();
  EXPECT_EQ(printed(printer, QStringLiteral("/p.html"), kept).ok, false);
  EXPECT_EQ(pages.bands.size(), 2u);
  EXPECT_FALSE(QFileInfo::exists(fresh));
  EXPECT_EQ(TestEnv::readFile(kept), QByteArray("the owner's earlier export"));
  // Neither failure left a temporary file beside the target.
  EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("kept.pdf")});
}

TEST(PdfPrinter, AnUnusableMeasurementOrPagePrintsNothing) {
  FakePagePrinter pages;
  PDFPrinter printer(pages);
  const QString target = TestEnv::freshDir(QStringLiteral("out")) + QStringLiteral("/x.pdf");
  // A zero height, an array and a null answer are each refused before any band is printed.
  for (const QVariant& answer : {QVariant(QStringLiteral("{\"h\": 0}")), QVariant(QStringLiteral("[]")), QVariant()}) {
    pages.scriptAnswer = answer;
    EXPECT_EQ(printed(printer, QStringLiteral("/p.html"), target).ok, false);
  }
  // With the page failing to load, even a good measurement prints nothing.
  pages.loadOk = false;
  pages.scriptAnswer = plainDocument(100);
  EXPECT_EQ(printed(printer, QStringLiteral("/p.html"), target).ok, false);
  EXPECT_TRUE(pages.bands.empty());
  EXPECT_FALSE(QFileInfo::exists(target));
}

TEST(PdfPrinter, TheDebugLogHasOneLinePerChunk) {
  FakeLogSink log;
  AppLog::setSink(&log);
  // The variable turns on one log line per chunk. It and the sink are reset before the checks so a
  // failure cannot leak into later tests.
  qputenv("QUILLON_PDF_DEBUG", "1");
  FakePagePrinter pages;
  pages.scriptAnswer = plainDocument(712 * 25);
  PDFPrinter printer(pages);
  EXPECT_TRUE(printed(printer, QStringLiteral("/p.html"), TestEnv::freshDir(QStringLiteral("out")) + QStringLiteral("/x.pdf")).ok);
  qunsetenv("QUILLON_PDF_DEBUG");
  AppLog::setSink(nullptr);
  // 712 * 25 is 17800 points: a chunk of 19 pages, 13528 points, then one of 6 pages, 17800 -
  // 13528 = 4272 points.
  EXPECT_EQ(log.lines(), (QStringList{"Quillon: pdf chunk 0 0.0-13528.0 box=(0.0, 0.0, 612.0, 13528.0) pages=19",
                                      "Quillon: pdf chunk 1 13528.0-17800.0 box=(0.0, 0.0, 612.0, 4272.0) pages=6"}));
}

TEST(PdfExport, AnEngineThatWritesNoPageGivesNothingAndLeavesNoFolder) {
  const QString engine = TestEnv::freshDir(QStringLiteral("engine"));
  // This engine writes the --out path it was given into out.txt and reports failure.
  TestEnv::writeFile(engine + QStringLiteral("/conversation_doc.py"),
                     "import json, os, sys\n"
                     "out = sys.argv[sys.argv.index('--out') + 1]\n"
                     "open(os.path.join(os.path.dirname(os.path.abspath(__file__)), 'out.txt'), 'w').write(out)\n"
                     "print(json.dumps({'ok': False}))\n");
  FakePagePrinter pages;
  PDFPrinter printer(pages);
  bool answered = false;
  // Starts as a value so the check below proves the callback really gave nullopt.
  std::optional<QString> result = QStringLiteral("unset");
  ConversationDocs::pdf(printer, QStringLiteral("conv-2026-03-04-1"), allParts, TestEnv::freshDir(QStringLiteral("rec")),
                        engine, TestEnv::freshDir(QStringLiteral("out")) + QStringLiteral("/x.pdf"),
                        [&](std::optional<QString> r) {
                          answered = true;
                          result = r;
                        });
  ASSERT_TRUE(TestEnv::waitFor([&] { return answered; }));
  EXPECT_FALSE(result.has_value());
  // The engine failed, so no page was loaded.
  EXPECT_TRUE(pages.loaded.isEmpty());
  const QString page = QString::fromUtf8(TestEnv::readFile(engine + QStringLiteral("/out.txt")));
  // The engine was asked to write a file with the print prefix inside a work folder, and that
  // folder is gone afterwards.
  EXPECT_TRUE(QFileInfo(page).fileName().startsWith(QStringLiteral("quillon-print-"))) << page.toStdString();
  EXPECT_FALSE(QFileInfo::exists(QFileInfo(page).path()));
  EXPECT_TRUE(workFolders().isEmpty());
}
