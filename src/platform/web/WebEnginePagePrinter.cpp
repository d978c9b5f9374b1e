/*
 * Prints a local HTML file to PDF bands through an offscreen Qt WebEngine view. One off-the-record
 * profile is made on the first load and kept; its interceptor blocks every request outside the
 * folder of the page now loaded, and each page refuses any navigation but the main frame to its
 * own file. load replaces the previous view, renderBand shifts the document up by script and
 * prints only its first page at the band's height, and unload hands old views to deleteLater.
 * Teardown drops views before the profile.
 */
#include "platform/web/WebEnginePagePrinter.h"

#include "core/Log.h"
#include "platform/web/WebEngineSetup.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QPageLayout>
#include <QPageRanges>
#include <QPointer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

namespace {
// Only the page's folder: the page is made from transcripts, and the
// temporary folder around it is shared with every other user.
bool inside(const QUrl& url, const QString& folder) {
  // No folder, or any address that is not a local file, is blocked.
  if (folder.isEmpty() || !url.isLocalFile()) return false;
  // canonicalFilePath resolves links and ".." and is empty for a missing file, so such a request
  // is blocked too.
  const QString path = QFileInfo(url.toLocalFile()).canonicalFilePath();
  // The '/' keeps a sibling folder such as /tmp/pages2 from matching /tmp/pages.
  return !path.isEmpty() && path.startsWith(folder + QLatin1Char('/'));
}

// Adds once (the id check) a style setting orphans and widows to 1, so page breaks do not move
// lines, and sets the root's top margin to %1 CSS px, a negative value that pulls the document up.
constexpr auto printScript = R"(
(function(){
  var s=document.getElementById('quillon-print');
  if(!s){s=document.createElement('style');s.id='quillon-print';
    s.textContent='*{orphans:1!important;widows:1!important}';document.head.appendChild(s);}
  document.documentElement.style.marginTop='%1px';return true;})())";
}  // namespace

// Every read and write of folder_ holds lock_, so allow and interceptRequest may run on different
// threads.
class WebEnginePagePrinter::FolderOnly final : public QWebEngineUrlRequestInterceptor {
 public:
  void allow(const QString& folder) {
    QMutexLocker g(&lock_);
    folder_ = folder;
  }
  void interceptRequest(QWebEngineUrlRequestInfo& info) override {
    QMutexLocker g(&lock_);
    // Requests inside the folder are left untouched.
    if (!inside(info.requestUrl(), folder_)) info.block(true);
  }

 private:
  QMutex lock_;
  QString folder_;
};

class WebEnginePagePrinter::Page final : public QWebEnginePage {
 public:
  Page(QWebEngineProfile* profile, QUrl ours) : QWebEnginePage(profile), ours_(std::move(ours)) {}

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override {
    // An exact comparison: the same file with a query or fragment, or any frame inside the page,
    // is refused.
    return isMainFrame && url == ours_;
  }
  QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }

 private:
  QUrl ours_;
};

WebEnginePagePrinter::WebEnginePagePrinter() = default;

WebEnginePagePrinter::~WebEnginePagePrinter() {
  // Pages go before their profile.
  view_.reset();
  // QPointer is null for views deleteLater already removed, and deleting null does nothing.
  for (const QPointer<QWebEngineView>& view : dropped_) delete view.data();
  profile_.reset();
}

void WebEnginePagePrinter::load(const QString& htmlFile, std::function<void(bool)> done) {
  // The earlier view goes first, so at most one view is live.
  unload();
  WebEngineSetup::beforeApplication();
  WebEngineSetup::chooseRendering();
  const WebEngineSetup::QuietStart quiet;
  // The profile and its interceptor are made once and serve every later load.
  if (!profile_) {
    folderOnly_ = std::make_unique<FolderOnly>();
    profile_ = std::make_unique<QWebEngineProfile>();  // off the record: nothing kept on disk
    profile_->setUrlRequestInterceptor(folderOnly_.get());
  }
  // The interceptor follows each new page's folder; for a missing file the canonical path is empty
  // and every request is blocked.
  folderOnly_->allow(QFileInfo(htmlFile).canonicalPath());
  // absoluteFilePath, not canonical: this exact URL is both what loads and what the page accepts.
  const QUrl url = QUrl::fromLocalFile(QFileInfo(htmlFile).absoluteFilePath());
  view_ = std::make_unique<QWebEngineView>();
  page_ = new Page(profile_.get(), url);
  page_->setParent(view_.get());
  QWebEngineSettings* settings = page_->settings();
  settings->setAttribute(QWebEngineSettings::ShowScrollBars, false);
  settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
  settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
  settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
  view_->setPage(page_);
  // Never shown on screen, yet shown, so the page lays out and paints at the set size.
  view_->setAttribute(Qt::WA_DontShowOnScreen);
  // 612 / 0.75 = 816 CSS px wide; the height of 1000 does not limit what prints.
  view_->resize(static_cast<int>(pageWidthPoints / pointsPerPixel), 1000);
  view_->show();
  // loadFinished can fire more than once; done is called only for the first.
  auto answered = std::make_shared<bool>(false);
  QObject::connect(page_, &QWebEnginePage::loadFinished, page_, [answered, done = std::move(done)](bool ok) {
    if (*answered) return;
    *answered = true;
    done(ok);
  });
  page_->load(url);
}

void WebEnginePagePrinter::runScript(const QString& script, std::function<void(const QVariant&)> done) {
  // With no page the answer is a null QVariant at once.
  if (!page_) return done(QVariant());
  page_->runJavaScript(script, [done = std::move(done)](const QVariant& value) { done(value); });
}

void WebEnginePagePrinter::renderBand(double top, double bottom, std::function<void(const QByteArray&)> done) {
  // No page, or bottom not above top (NaN included), answers empty at once.
  if (!page_ || !(bottom > top)) return done(QByteArray());
  // Watches for the page being deleted by unload or load before the script answers.
  QPointer<QWebEnginePage> page(page_);
  // E.g. top 700, bottom 1400 gives a page 772 points tall.
  const double height = bottom - top + bandSlackPoints;
  // The document moves up by `top`, so the printed first page begins there.
  const QString shift = QString(QLatin1String(printScript)).arg(-top / pointsPerPixel, 0, 'f', 4);
  page_->runJavaScript(shift, [page, height, done = std::move(done)](const QVariant&) {
    if (!page) return done(QByteArray());
    // One sheet wide and exactly the band's height, with no margins, so page one starts at the
    // shifted top.
    const QPageLayout layout(QPageSize(QSizeF(pageWidthPoints, height), QPageSize::Point), QPageLayout::Portrait,
                             QMarginsF());
    QPageRanges first;
    first.addPage(1);
    page->printToPdf([done](const QByteArray& pdf) { done(pdf); }, layout, first);
  });
}

void WebEnginePagePrinter::unload() {
  // Cleared even with no view, so later runScript and renderBand answer empty.
  page_ = nullptr;
  if (!view_) return;
  // We may be inside one of the view's own callbacks.
  dropped_.emplace_back(view_.release());
  dropped_.back()->deleteLater();
  // Entries whose view deleteLater already removed are dropped from the list.
  std::erase_if(dropped_, [](const QPointer<QWebEngineView>& v) { return v.isNull(); });
}
