#pragma once
#include "platform/ui/StatusTray.h"

#include <QColor>
#include <memory>

class QSystemTrayIcon;

// The tray item on QSystemTrayIcon (StatusNotifierItem on modern desktops,
// the XEmbed tray elsewhere).
class SystemTrayItem final : public StatusTray {
 public:
  // Template pictures get light ink with a dark rim: the tray does not say
  // the colour of its panel, and the pair reads on light and dark panels.
  explicit SystemTrayItem(QColor ink = QColor(0xe8, 0xea, 0xed), QColor rim = QColor(0x18, 0x1a, 0x1e));
  ~SystemTrayItem() override;
  bool available() const override;
  void setImage(const QImage& image, bool isTemplate) override;
  bool hasImage() const override { return hasImage_; }
  void setMark(bool on) override;
  QString toolTip() const override;
  void setToolTip(const QString& text) override;
  void setVisible(bool visible) override;
  bool isVisible() const override { return wantVisible_; }
  void popUpMenu(QMenu& menu) override;
  void holdMenu(QMenu* menu) override;
  QMenu* heldMenu() const;
  // Where the tray shows the item on screen (empty while it is not shown).
  QRect geometry() const override;
  // The picture the tray shows now, the mark included.
  const QImage& picture() const { return shown_; }

  static QImage tinted(const QImage& image, const QColor& color);
  // The shape of a template picture in `ink`, ringed by `rim` where it is
  // solid (faint parts, such as a halo's glow, get no ring).
  static QImage inkedWithRim(const QImage& image, const QColor& ink, const QColor& rim);

 private:
  std::unique_ptr<QSystemTrayIcon> icon_;
  QColor ink_;
  QColor rim_;
  void show();
  bool hasImage_ = false;
  QImage base_;  // the last picture given, tinted
  QImage shown_;
  bool mark_ = false;
  bool wantVisible_ = false;
  bool noTrayLogged_ = false;
};
