#pragma once
#include "platform/loginitem/LoginItem.h"

#include <QStringList>
#include <set>

// The login item as an XDG autostart entry:
// `$XDG_CONFIG_HOME/autostart/io.quillon.Quillon.desktop`, whose Exec starts
// this copy. Main thread.
class XdgAutostartLoginItem final : public LoginItem {
 public:
  // executablePath: this copy; configHome: the XDG config folder.
  XdgAutostartLoginItem(QString executablePath, QString configHome);

  std::optional<Status> status() override;
  Change registerItem() override;
  Change unregisterItem() override;

  QString entryPath() const;
  // The Exec value for an argument list, quoted and escaped as desktop
  // entries want it (a path with a space or a percent sign still starts).
  static QString execLine(const QStringList& arguments);
  // The argument list an Exec value stands for; none when it is malformed.
  static std::optional<QStringList> execArguments(const QString& value);

 private:
  bool mayAsk(const char* operation);
  QString exe_;
  QString configHome_;
  std::set<QString> refusalsLogged_;
};
