/*
 * Drives the PagePrinter through one print job at a time. print queues the job and startNext loads
 * its HTML and runs the measuring script. measured turns the answer into page cuts grouped into
 * chunks, and renderNext renders one band per chunk in turn, then composes and writes the PDF.
 * finish answers the caller, unloads the page and starts the next queued job. Each asynchronous
 * callback holds a weak_ptr to life_ and checks current_, so a late answer after destruction or
 * after finish does nothing.
 */
#include "docs/PDFPrinter.h"

#include "core/Files.h"
#include "core/Log.h"
#include "platform/web/PagePrinter.h"

#include <QFileInfo>

namespace {
// "13528.0", "0.0", "712.5": a number as the debug line has always shown it.
QString decimal(double v) {
  // Example: 13528 prints as "13528", which gets ".0" appended; 712.5 and exponent forms are kept
  // as printed.
  const QString text = QString::number(v, 'g', QLocale::FloatingPointShortest);
  return text.contains(QLatin1Char('.')) || text.contains(QLatin1Char('e')) ? text : text + QStringLiteral(".0");
}

bool debugging() { return qEnvironmentVariableIsSet("QUILLON_PDF_DEBUG") || qEnvironmentVariableIsSet("VZ_PDF_DEBUG"); }
}  // namespace

PDFPrinter::PDFPrinter(PagePrinter& pages) : pages_(pages) {}

void PDFPrinter::print(const QString& html, const QString& target, std::function<void(bool)> done) {
  waiting_.push_back(Job{html, target, std::move(done), {}, {}});
  // When a job is already running, this one waits; finish starts it later.
  if (!current_) startNext();
}

void PDFPrinter::startNext() {
  if (current_ || waiting_.empty()) return;
  current_ = std::make_unique<Job>(std::move(waiting_.front()));
  waiting_.pop_front();
  std::weak_ptr<int> alive = life_;
  pages_.load(current_->html, [this, alive](bool ok) {
    if (alive.expired() || !current_) return;
    if (!ok) return finish(false);
    pages_.runScript(PdfPages::measureScript(), [this, alive](const QVariant& answer) {
      if (!alive.expired() && current_) measured(answer);
    });
  });
}

void PDFPrinter::measured(const QVariant& answer) {
  const auto m = PdfPages::measurement(answer);
  if (!m) return finish(false);
  std::vector<PdfPages::Element> elements = m->elements;
  // Element positions come in pixels and are converted to points so they match the height given to
  // cuts.
  for (PdfPages::Element& e : elements) e.y *= PagePrinter::pointsPerPixel;
  current_->chunks = PdfPages::chunks(PdfPages::cuts(m->height * PagePrinter::pointsPerPixel, std::move(elements)));
  renderNext();
}

void PDFPrinter::renderNext() {
  Job& job = *current_;
  const size_t index = job.bands.size();
  // Rendering ends once every chunk has a band or an empty chunk is reached; then the bands are
  // composed.
  if (index >= job.chunks.size() || job.chunks[index].empty()) {
    const auto pdf = PdfCompose::compose(job.bands);
    const bool written = pdf && Files::ensurePrivateDir(QFileInfo(job.target).absolutePath()) &&
                         Files::writeAtomically(job.target, *pdf);
    // Success also requires the file to exist at the target after the atomic write.
    return finish(written && QFileInfo::exists(job.target));
  }
  const double top = job.chunks[index].front().top;
  const double bottom = job.chunks[index].back().bottom;
  std::weak_ptr<int> alive = life_;
  // The index is captured so the returned band is paired with the chunk it was rendered for.
  pages_.renderBand(top, bottom, [this, alive, index, top, bottom](const QByteArray& pdf) {
    if (alive.expired() || !current_) return;
    if (pdf.isEmpty()) return finish(false);
    Job& job = *current_;
    job.bands.push_back({pdf, job.chunks[index]});
    if (debugging())
      NSLog("Quillon: pdf chunk %d %@-%@ box=%@ pages=%d", static_cast<int>(index), decimal(top), decimal(bottom),
            PdfCompose::mediaBox(pdf), static_cast<int>(job.chunks[index].size()));
    renderNext();
  });
}

void PDFPrinter::finish(bool ok) {
  // current_ is emptied before done runs, so a print called from done starts at once; the
  // startNext below then returns early.
  const std::unique_ptr<Job> job = std::move(current_);
  pages_.unload();
  if (job && job->done) job->done(ok);
  startNext();
}
