#pragma once
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class PDFPrinter;

// A conversation, or some of its parts ("notes", "summary", "clean", "raw"),
// as a PDF: the document engine writes the parts as one page, the printer
// prints it.
namespace ConversationDocs {
// A free name in <root>/Exports: "<yyyy-MM-dd h-mma> <title> - <parts>.pdf",
// with " (2)", " (3)", ... while the name is taken.
QString exportURL(const QString& root, double start, const QString& title, const QStringList& parts);

// Writes the key's parts as a PDF at `to`. `done` gets `to` when the PDF
// was written, else nothing; always on the main thread. The page is made in
// a private folder of its own, removed once the printer has answered.
void pdf(PDFPrinter& printer, const QString& key, const QStringList& parts, const QString& root, const QString& engine,
         const QString& to, std::function<void(std::optional<QString>)> done);
}  // namespace ConversationDocs
