#pragma once
// A tray host (trayer, a light panel docked at the top right) on a test's
// own X server: the application's tray item docks into it as on a desktop.
#include "support/TestEnv.h"
#include "support/XInput.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <optional>

class TrayHost {
 public:
  explicit TrayHost(const QString& display) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    p_.setProcessEnvironment(env);
    p_.start(QStringLiteral("trayer"), {"--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "120",
                                        "--height", "28", "--transparent", "false"});
    XInput screen(display);
    shown_ = p_.waitForStarted() && TestEnv::waitFor([&] { return screen.windowShown("panel"); }, 10000);
  }
  ~TrayHost() {
    p_.kill();
    p_.waitForFinished();
  }
  TrayHost(const TrayHost&) = delete;
  TrayHost& operator=(const TrayHost&) = delete;

  // The panel is on the screen, ready to take tray items.
  bool shown() const { return shown_; }

  // Opens the menu of the program's tray item with a right click, as a
  // person does (again when the item docked before it took input); where
  // the menu stands.
  static std::optional<QRect> openMenu(XInput& screen, const char* program) {
    std::optional<QPoint> icon;
    std::optional<QRect> menu;
    if (!TestEnv::waitFor([&] { return (icon = screen.docked(program)).has_value(); }, 20000)) return menu;
    for (int attempt = 0; attempt < 4 && !menu; ++attempt) {
      screen.click(*icon, 3);
      TestEnv::waitFor([&] { return (menu = screen.menu(program)).has_value(); }, 5000);
    }
    return menu;
  }

 private:
  QProcess p_;
  bool shown_ = false;
};
