#pragma once
#include "docs/PdfCompose.h"

#include <QString>
#include <deque>
#include <functional>

class PagePrinter;

// Prints a conversation's HTML page to a paginated US Letter PDF: measures
// the page's elements, chooses every page break itself, renders the
// document in chunks and composes the pages. One instance, made by the
// shell; main thread only. Prints queue in order and each caller gets its
// one answer.
class PDFPrinter {
 public:
  explicit PDFPrinter(PagePrinter& pages);
  PDFPrinter(const PDFPrinter&) = delete;
  PDFPrinter& operator=(const PDFPrinter&) = delete;

  // done(true) only when the PDF now stands at `target`; a failed print
  // leaves whatever stood there untouched.
  void print(const QString& html, const QString& target, std::function<void(bool ok)> done);
  bool idle() const { return !current_; }

 private:
  struct Job {
    QString html;
    QString target;
    std::function<void(bool)> done;
    std::vector<std::vector<PdfPages::Cut>> chunks;
    std::vector<PdfCompose::Band> bands;
  };
  void startNext();
  void measured(const QVariant& answer);
  void renderNext();
  void finish(bool ok);

  PagePrinter& pages_;
  std::deque<Job> waiting_;
  std::unique_ptr<Job> current_;
  std::shared_ptr<int> life_ = std::make_shared<int>(0);
};
