#pragma once
#include "platform/ui/StatusTray.h"

#include <QColor>
#include <memory>

class QSystemTrayIcon;

// The tray item on QSystemTrayIcon (StatusNotifierItem on modern desktops,
// the XEmbed tray elsewhere).
class SystemTrayItem final : public StatusTray {
 public:
  // The colour template pictures are tinted with: panels are mostly dark.
  explicit SystemTrayItem(QColor templateTint = QColor(0xe8, 0xea, 0xed));
  ~SystemTrayItem() override;
  bool available() const override;
  void setImage(const QImage& image, bool isTemplate) override;
  bool hasImage() const override { return hasImage_; }
  QString toolTip() const override;
  void setToolTip(const QString& text) override;
  void setVisible(bool visible) override;
  bool isVisible() const override { return wantVisible_; }
  void popUpMenu(QMenu& menu) override;

  static QImage tinted(const QImage& image, const QColor& color);

 private:
  std::unique_ptr<QSystemTrayIcon> icon_;
  QColor tint_;
  bool hasImage_ = false;
  bool wantVisible_ = false;
  bool noTrayLogged_ = false;
};
