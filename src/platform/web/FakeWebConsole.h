#pragma once
#include "platform/web/WebConsole.h"

#include <QStringList>
#include <vector>

// Records page calls and loads; a test drives navigations through `navigate`.
class FakeWebConsole final : public WebConsole {
 public:
  QWidget* widget() override { return nullptr; }
  void loadPage(const QString& filePath) override {
    loads << filePath;
    page = QUrl::fromLocalFile(filePath);
  }
  void evaluate(const QString& script, std::function<void(const QVariant&)> then = {}) override {
    scripts << script;
    if (then) then(QVariant());
  }
  QUrl currentUrl() const override { return page; }
  QImage snapshot() override { return {}; }
  void edit(Edit command) override { edits.push_back(command); }

  // Applies the same policy as the real view; returns whether the view would load it.
  bool navigate(const QUrl& target, bool linkClicked = true) {
    switch (NavigationPolicy::decide(target, page, page, linkClicked)) {
      case NavigationVerdict::allow: return true;
      case NavigationVerdict::dispatch:
        if (onCommand) onCommand(target);
        return false;
      case NavigationVerdict::openOutside:
        if (openOutside) openOutside(target);
        return false;
      case NavigationVerdict::refuse: return false;
    }
    return false;
  }
  void finishLoad() {
    if (onLoaded) onLoaded();
  }

  std::vector<Edit> edits;
  QStringList loads;
  QStringList scripts;
  QUrl page;
};
