#pragma once
#include "core/Settings.h"

#include <QWidget>
#include <functional>
#include <memory>

class QLabel;
class QVariantAnimation;

// The floating panel's level bar: a faint track and a gold fill that is
// never narrower than 4 % of the bar.
class HUDLevelBar final : public QWidget {
 public:
  explicit HUDLevelBar(QWidget* parent = nullptr);
  // Clamped to 0...1.
  void setLevel(double level);
  double lastLevel() const { return lastLevel_; }
  // The fill's width in the bar's own units.
  double fillWidth() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double lastLevel_ = 0;
};

// A small panel that floats over other windows while a recording runs: a
// pulsing dot, the running time, the level bar and a stop button. It never
// takes the keyboard; it is moved by dragging and keeps its place.
class FloatingTimerPanel final : public QWidget {
 public:
  struct Actions {
    std::function<void()> stop;
    std::function<void()> openWindow;
    std::function<void()> hide;
  };
  static constexpr int panelWidth = 188;
  static constexpr int panelHeight = 46;
  static constexpr char frameKey[] = "NSWindow Frame MarrowbyFloatingTimer";

  FloatingTimerPanel(UserDefaults& defaults, Actions actions);
  ~FloatingTimerPanel() override;
  void setTime(const QString& text);
  QString time() const;
  HUDLevelBar& levelBar() { return *bar_; }
  // The context menu's items, for the panel's right click.
  void populateMenu(class QMenu& menu);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(class QMouseEvent* event) override;
  void mouseMoveEvent(class QMouseEvent* event) override;
  void mouseReleaseEvent(class QMouseEvent* event) override;
  void contextMenuEvent(class QContextMenuEvent* event) override;
  void showEvent(class QShowEvent* event) override;
  void hideEvent(class QHideEvent* event) override;

 private:
  class Dot;
  void placeAtStart();
  void saveFrame();
  UserDefaults& d_;
  Actions actions_;
  Dot* dot_ = nullptr;
  QLabel* label_ = nullptr;
  HUDLevelBar* bar_ = nullptr;
  std::unique_ptr<QVariantAnimation> pulse_;
  QPoint dragFrom_;
  bool dragging_ = false;
};

// Shows the floating timer exactly while the setting is on and a recording
// runs; its menu stops the recording or hides the panel for good. Main thread.
class FloatingTimer {
 public:
  struct Hooks {
    std::function<bool()> recording;
    std::function<bool()> settingOn;
    std::function<void()> turnSettingOff;  // and save it
    std::function<QString()> elapsed;
    std::function<void()> stopRecording;   // the recorder stops; the session was the owner's
    std::function<void()> refreshStatus;
    std::function<void()> pushState;
    std::function<void()> openWindow;
  };
  FloatingTimer(UserDefaults& defaults, Hooks hooks);
  ~FloatingTimer();
  void updateFloatingTimer();
  void floatStop();
  void floatHide();
  bool panelShows() const;
  void setLevel(float level);
  // Null until the panel is first needed.
  FloatingTimerPanel* panel() const { return panel_.get(); }

 private:
  UserDefaults& d_;
  Hooks hooks_;
  std::unique_ptr<FloatingTimerPanel> panel_;
};
