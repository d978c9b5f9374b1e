#pragma once
#include "platform/web/WebConsole.h"

#include <memory>

class QWebEngineView;

// The console page in Qt WebEngine. The page is transparent until it draws;
// command links and outside links never load in the view.
class WebEngineConsole final : public WebConsole {
 public:
  WebEngineConsole();
  ~WebEngineConsole() override;
  QWidget* widget() override;
  void loadPage(const QString& filePath) override;
  void evaluate(const QString& script, std::function<void(const QVariant&)> then = {}) override;
  QUrl currentUrl() const override;
  QImage snapshot() override;
  void edit(Edit command) override;

 private:
  class Page;
  std::unique_ptr<QWebEngineView> view_;
  Page* page_ = nullptr;
};
