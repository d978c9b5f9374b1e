#pragma once
#include <QImage>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <functional>

class QWidget;

// What the console page may do with one navigation. Only our own generated
// page ever loads in the console view, so no outside page can send a console
// command; command links are cancelled and handed to the dispatcher.
enum class NavigationVerdict { allow, dispatch, openOutside, refuse };

namespace NavigationPolicy {
inline constexpr char kCommandScheme[] = "ktrcap";
// target: where the navigation goes; ourPage: the generated page file;
// currentPage: what the view shows now (empty before the first load);
// linkClicked: a person clicked a link (not a script, a redirect or a form).
NavigationVerdict decide(const QUrl& target, const QUrl& ourPage, const QUrl& currentPage, bool linkClicked);
}  // namespace NavigationPolicy

// The web view that shows the console page. Main thread only.
class WebConsole {
 public:
  enum class Edit { undo, redo, cut, copy, paste, selectAll };
  virtual ~WebConsole() = default;
  // The widget to place in a window (none for a fake).
  virtual QWidget* widget() = 0;
  // Loads the generated page; it becomes the only page the view accepts.
  virtual void loadPage(const QString& filePath) = 0;
  // Evaluates a page call; the answer, when asked for, arrives on the main thread.
  virtual void evaluate(const QString& script, std::function<void(const QVariant&)> then = {}) = 0;
  virtual QUrl currentUrl() const = 0;
  // A picture of what the view shows now.
  virtual QImage snapshot() = 0;
  // An editing command of the Edit menu, for the page's focused field.
  virtual void edit(Edit command) = 0;

  // A command link (ktrcap://...) of our page; called once per navigation.
  std::function<void(const QUrl&)> onCommand;
  // Our page finished loading (failed and cancelled loads are not reported).
  std::function<void()> onLoaded;
  // An outside address a person clicked; it opens in the user's browser.
  std::function<void(const QUrl&)> openOutside;
};
