#pragma once
#include "platform/web/PagePrinter.h"

#include <QPointer>
#include <memory>
#include <vector>

class QWebEngineProfile;
class QWebEngineView;

// Qt WebEngine offscreen: a private (off-the-record) profile whose requests
// are kept to the page's own folder, a view one sheet wide without a scroll
// bar, and Chromium's PDF printing for each band.
class WebEnginePagePrinter final : public PagePrinter {
 public:
  // Printing rounds page heights; a band's page runs this far past its
  // bottom so its last line is never pushed off the page (what lies below
  // is cut away when the pages are made).
  static constexpr double bandSlackPoints = 72;

  WebEnginePagePrinter();
  ~WebEnginePagePrinter() override;

  void load(const QString& htmlFile, std::function<void(bool ok)> done) override;
  void runScript(const QString& script, std::function<void(const QVariant& value)> done) override;
  void renderBand(double top, double bottom, std::function<void(const QByteArray& pdf)> done) override;
  void unload() override;

 private:
  class Page;
  class FolderOnly;
  std::unique_ptr<FolderOnly> folderOnly_;
  std::unique_ptr<QWebEngineProfile> profile_;
  std::unique_ptr<QWebEngineView> view_;
  std::vector<QPointer<QWebEngineView>> dropped_;  // deleted later, but before the profile
  Page* page_ = nullptr;
};
