#pragma once
#include "platform/web/PagePrinter.h"

#include <QTimer>
#include <vector>

// A printer for tests: the page "loads" as told, the script answers
// `scriptAnswer`, and each band is a real blank one-page PDF of the band's
// size, except the band numbered `failBand` (from 1), which fails. Every
// answer comes later on the main loop, as the real view's do.
class FakePagePrinter final : public PagePrinter {
 public:
  bool loadOk = true;
  QVariant scriptAnswer;
  int failBand = 0;
  QStringList loaded;
  QStringList scripts;
  std::vector<std::pair<double, double>> bands;
  int unloads = 0;

  void load(const QString& htmlFile, std::function<void(bool)> done) override {
    loaded << htmlFile;
    later([ok = loadOk, done = std::move(done)] { done(ok); });
  }
  void runScript(const QString& script, std::function<void(const QVariant&)> done) override {
    scripts << script;
    later([value = scriptAnswer, done = std::move(done)] { done(value); });
  }
  void renderBand(double top, double bottom, std::function<void(const QByteArray&)> done) override {
    bands.emplace_back(top, bottom);
    const QByteArray pdf = static_cast<int>(bands.size()) == failBand ? QByteArray() : blankPage(bottom - top);
    later([pdf, done = std::move(done)] { done(pdf); });
  }
  void unload() override { ++unloads; }

  // A minimal, valid PDF of one empty page 612 pt wide.
  static QByteArray blankPage(double height) {
    const QByteArray content = "q Q";
    const QList<QByteArray> objects{
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 " + QByteArray::number(height, 'f', 3) +
            "] /Resources << >> /Contents 4 0 R >>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream"};
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
      offsets << pdf.size();
      pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const qsizetype at : offsets) pdf += QByteArray::number(at).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
  }

 private:
  static void later(std::function<void()> fn) { QTimer::singleShot(0, std::move(fn)); }
};
