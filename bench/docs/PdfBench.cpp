// Prints a 200-page page of paragraphs and headings to PDF the way a
// conversation export does: measured, cut, rendered in chunks, composed.
// Usage: bench_pdf [pages]   (offscreen: QT_QPA_PLATFORM=offscreen)
#include "docs/PDFPrinter.h"
#include "platform/web/WebEnginePagePrinter.h"
#include "platform/web/WebEngineSetup.h"

#include <QApplication>
#include <QDir>
#include <QMap>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <sys/resource.h>

namespace {
// Puts a heading before every fifth paragraph. Paragraph n repeats the sentence 2 + n%7 times: n=5
// gets 7 repeats, n=7 gets 2.
QString page(int paragraphs) {
  QString html = QStringLiteral(
      "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><style>"
      "body{font:11pt/1.45 \"DejaVu Sans\",sans-serif;margin:0;padding:0 40px}p{margin:0 0 6pt}"
      "</style></head><body><h1>Bench</h1>");
  for (int n = 1; n <= paragraphs; ++n) {
    if (n % 5 == 0) html += QStringLiteral("<h2>Heading %1</h2>").arg(n);
    html += QStringLiteral("<p>P%1. ").arg(n) + QStringLiteral("The quick brown fox jumps over the lazy dog. ").repeated(2 + n % 7) +
            QStringLiteral("</p>");
  }
  return html + QStringLiteral("</body></html>");
}

// Peak resident size of this process, which Linux reports in KiB.
long peakKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// The web engine's own processes (every descendant of ours): the sum of their peaks.
long webEnginePeakKiB() {
  // Maps every /proc entry to its parent pid. Parsing starts after the last ')' so a command name
  // with spaces does not shift the fields; after that cut, field 0 is the state and field 1 the
  // parent.
  QMap<qint64, qint64> parent;
  for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) continue;
    const QStringList fields = QString::fromLatin1(stat.readAll()).section(QLatin1Char(')'), -1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    parent.insert(pid.toLongLong(), fields.value(1).toLongLong());
  }
  const qint64 self = QCoreApplication::applicationPid();
  long sum = 0;
  for (auto it = parent.constBegin(); it != parent.constEnd(); ++it) {
    qint64 up = it.value();
    while (up > 1 && up != self) up = parent.value(up, 0);
    if (up != self) continue;
    QFile status(QStringLiteral("/proc/%1/status").arg(it.key()));
    if (!status.open(QIODevice::ReadOnly)) continue;
    for (const QByteArray& l : status.readAll().split('\n'))
      if (l.startsWith("VmHWM:")) sum += l.mid(6).trimmed().split(' ').value(0).toLong();
  }
  return sum;
}
}  // namespace

int main(int argc, char** argv) {
  WebEngineSetup::beforeApplication();
  QApplication app(argc, argv);
  const int pages = argc > 1 ? std::atoi(argv[1]) : 200;
  QTemporaryDir dir;
  const QString html = dir.filePath(QStringLiteral("page.html"));
  QFile file(html);
  file.open(QIODevice::WriteOnly);
  // For example, 200 pages gives 2800 paragraphs.
  file.write(page(pages * 14).toUtf8());  // about 14 paragraphs a page
  file.close();

  WebEnginePagePrinter printer;
  PDFPrinter pdf(printer);
  QElapsedTimer timer;
  timer.start();
  const QString target = dir.filePath(QStringLiteral("out.pdf"));
  // Printing finishes asynchronously. The callback takes the time first, then reads the engine's
  // memory while its processes still exist, then asks pdfinfo for the page count.
  pdf.print(html, target, [&](bool ok) {
    const double seconds = timer.elapsed() / 1000.0;
    const long engineKiB = webEnginePeakKiB();
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {target});
    info.waitForFinished(60000);
    // Keeps the text between "Pages:" and the end of that line. It is empty if pdfinfo printed
    // nothing.
    const QString pagesLine = QString::fromUtf8(info.readAllStandardOutput()).section(QStringLiteral("Pages:"), 1, 1).section(QLatin1Char('\n'), 0, 0).trimmed();
    std::printf("printed=%s pages=%s seconds=%.1f peak_rss_app=%ld KiB peak_rss_web_engine=%ld KiB\n", ok ? "yes" : "no",
                qPrintable(pagesLine), seconds, peakKiB(), engineKiB);
    // Ending the event loop lets main return.
    app.quit();
  });
  // The print only makes progress while this event loop runs.
  return QApplication::exec();
}
