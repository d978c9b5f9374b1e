#pragma once
#include <QByteArray>
#include <QString>
#include <QVariant>
#include <functional>

// Prints a local HTML page to PDF, one band of the document at a time: the
// offscreen web view and PDF rendering the conversation PDF is made with.
// Main thread only; every answer comes back on the main thread, later.
class PagePrinter {
 public:
  // The view is one US Letter sheet wide (612 pt, 816 CSS px, no scroll
  // bar), so the page wraps as it will print: 1 CSS px prints as 0.75 pt.
  static constexpr double pageWidthPoints = 612;
  static constexpr double pointsPerPixel = 0.75;

  virtual ~PagePrinter() = default;
  // Loads the HTML file into a fresh view that may read only the file's own
  // folder; done(false) when the page did not load.
  virtual void load(const QString& htmlFile, std::function<void(bool ok)> done) = 0;
  // Runs a script in the loaded page; its value.
  virtual void runScript(const QString& script, std::function<void(const QVariant& value)> done) = 0;
  // The document from `top` to `bottom` (points below its top) at full
  // width as a one-page PDF whose page begins at `top`. The page may run a
  // little past `bottom`, never short of it. Empty when rendering failed.
  virtual void renderBand(double top, double bottom, std::function<void(const QByteArray& pdf)> done) = 0;
  // Drops the view.
  virtual void unload() = 0;
};
