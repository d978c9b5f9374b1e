#pragma once
#include <QString>
#include <QStringList>
#include <functional>

class PDFPrinter;

// --doc-test <root> <key> <pdf> [--pdf-only|--notes-only]: one document
// build and its PDF on a copy of a recordings folder, never the live one.
namespace DocTestDoor {
constexpr double limitSeconds = 900;

struct Setup {
  QString liveRoot;  // the configured recordings folder
  PDFPrinter* printer = nullptr;
  std::function<void(const QString&)> print;
};
// The live folder itself, by any path to it, or any folder inside it.
bool isLive(const QString& root, const QString& liveRoot);
// values: root, key and PDF path; flags: the rest of the command line.
// Turns the main loop while it waits; the exit code: 0 when the PDF was
// written, 1 when not, 2 when refused.
int run(const QStringList& values, const QStringList& arguments, const Setup& setup);
}  // namespace DocTestDoor
