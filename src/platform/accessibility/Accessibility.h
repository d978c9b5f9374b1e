#pragma once
#include <QString>
#include <QStringList>
#include <functional>

// How far one reading of an application's accessibility tree goes.
struct AccessibleWalk {
  QStringList skippedTitles;  // windows with exactly these titles are not walked
  int nodeBudget = 0;         // elements read in all windows together
  int maxDepth = 0;           // deepest level below a window (the window is 0)
};

// The desktop's accessibility tree, read from outside an application.
class Accessibility {
 public:
  virtual ~Accessibility() = default;
  // Which application to read: given its process binary and its accessible
  // name, whether it is the one.
  using AppTest = std::function<bool(const QString& binary, const QString& name)>;
  // Every description holding "," in the windows of the first running
  // application that passes the test, an element's own before its children's.
  // Empty when no such application runs or the tree cannot be read.
  virtual QStringList descriptions(const AppTest& isApp, const AccessibleWalk& walk) const = 0;
};
