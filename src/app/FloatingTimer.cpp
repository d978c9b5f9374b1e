/*
 * Draws the floating recording timer and decides when it shows. HUDLevelBar and the private Dot
 * are painted children of FloatingTimerPanel; the dot's opacity is driven by a looping animation
 * that runs only while the panel is shown. The panel restores its frame from the user defaults, or
 * sits near the screen's top right, and saves the frame after each drag. FloatingTimer creates the
 * panel on first need, routes its stop and hide actions back through its own methods, and shows or
 * hides it from the recording and setting hooks.
 */
#include "app/FloatingTimer.h"

#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QToolButton>
#include <QVariantAnimation>

namespace {
const QColor gold = QColor::fromRgbF(0.851f, 0.737f, 0.525f);
const QColor panelColour = QColor::fromRgbF(0.063f, 0.071f, 0.082f, 0.88f);
const QColor dotColour = QColor::fromRgbF(0.839f, 0.498f, 0.4f);
constexpr double minimumFill = 0.04;

// c is taken by value, so the caller's colour is unchanged.
QColor withAlpha(QColor c, qreal alpha) {
  c.setAlphaF(alpha);
  return c;
}

// The stop button's picture: a rounded square in gold.
QIcon stopIcon() {
  // A 52 px picture with a 24 px square at 14, so the margins are equal (14 + 24 + 14 = 52); it is
  // shown at 26 px.
  QPixmap pixmap(52, 52);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(gold);
  p.drawRoundedRect(QRectF(14, 14, 24, 24), 5, 5);
  return QIcon(pixmap);
}
}  // namespace

HUDLevelBar::HUDLevelBar(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TranslucentBackground); }

void HUDLevelBar::setLevel(double level) {
  // Out-of-range levels are clamped, e.g. 1.3 becomes 1 and -0.2 becomes 0.
  lastLevel_ = std::clamp(level, 0.0, 1.0);
  update();
}

// Silence still shows a sliver: on the 48 px bar, level 0 gives 0.04 × 48 = 1.92 px.
double HUDLevelBar::fillWidth() const { return std::max(lastLevel_, minimumFill) * width(); }

void HUDLevelBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  // A radius of half the height gives both the track and the fill round ends.
  const qreal radius = height() / 2.0;
  p.setBrush(withAlpha(Qt::white, 0.18));
  p.drawRoundedRect(QRectF(rect()), radius, radius);
  p.setBrush(gold);
  // The fill is painted over the full-width track, left-aligned.
  p.drawRoundedRect(QRectF(0, 0, fillWidth(), height()), radius, radius);
}

class FloatingTimerPanel::Dot final : public QWidget {
 public:
  explicit Dot(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TranslucentBackground); }
  void setOpacity(qreal opacity) {
    opacity_ = opacity;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(dotColour, opacity_));
    p.drawEllipse(QRectF(rect()));
  }

 private:
  qreal opacity_ = 1;
};

FloatingTimerPanel::FloatingTimerPanel(UserDefaults& defaults, Actions actions)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
      d_(defaults),
      actions_(std::move(actions)) {
  setWindowTitle(QStringLiteral("Quillon timer"));
  setAttribute(Qt::WA_TranslucentBackground);
  // Showing the panel does not activate it, so the window in use keeps the keyboard.
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFixedSize(panelWidth, panelHeight);
  // Positions below are from the top left; the panel is 46 points high.
  dot_ = new Dot(this);
  // Each y is panelHeight minus a bottom margin minus the height, e.g. 46 − 19 − 8 = 19 for the
  // dot.
  dot_->setGeometry(14, panelHeight - 19 - 8, 8, 8);
  label_ = new QLabel(QStringLiteral("0:00"), this);
  // Fixed-width digits, so the time does not shift as it counts.
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPixelSize(14);
  font.setWeight(QFont::Medium);
  label_->setFont(font);
  label_->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
  label_->setGeometry(30, panelHeight - 13 - 20, 60, 20);
  bar_ = new HUDLevelBar(this);
  bar_->setGeometry(94, panelHeight - 20 - 6, 48, 6);
  auto* stop = new QToolButton(this);
  stop->setGeometry(150, panelHeight - 10 - 26, 26, 26);
  stop->setAutoRaise(true);
  stop->setIcon(stopIcon());
  stop->setIconSize(QSize(26, 26));
  stop->setToolTip(QStringLiteral("Stop recording"));
  stop->setAccessibleName(QStringLiteral("Stop recording"));
  stop->setFocusPolicy(Qt::NoFocus);
  stop->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
  QObject::connect(stop, &QToolButton::clicked, this, [this] {
    if (actions_.stop) actions_.stop();
  });
  // Owned by the unique pointer, not by Qt parenting.
  pulse_ = std::make_unique<QVariantAnimation>();
  pulse_->setDuration(2000);  // 1 s down, 1 s back up
  pulse_->setKeyValueAt(0, 1.0);
  pulse_->setKeyValueAt(0.5, 0.25);
  pulse_->setKeyValueAt(1, 1.0);
  // A loop count of -1 repeats until stop is called.
  pulse_->setLoopCount(-1);
  QObject::connect(pulse_.get(), &QVariantAnimation::valueChanged, this,
                   [this](const QVariant& v) { dot_->setOpacity(v.toReal()); });
  // A saved frame is used only if it decodes and restoreGeometry accepts it; otherwise the panel
  // is placed at its start position.
  if (const auto frame = d_.stringForKey(QString::fromLatin1(frameKey)); frame && restoreGeometry(QByteArray::fromBase64(frame->toLatin1())))
    return;
  placeAtStart();
}

FloatingTimerPanel::~FloatingTimerPanel() = default;

void FloatingTimerPanel::placeAtStart() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  // 24 px in from the right and top of the usable area, e.g. a right edge at 1919 gives x = 1920 −
  // 188 − 24 = 1708.
  move(area.right() + 1 - panelWidth - 24, area.top() + 24);
}

// Stored as base64 text under frameKey; read back by the constructor.
void FloatingTimerPanel::saveFrame() { d_.set(QString::fromLatin1(frameKey), QString::fromLatin1(saveGeometry().toBase64())); }

void FloatingTimerPanel::setTime(const QString& text) {
  // Setting the same text again is skipped, so a tick with no change does not touch the label.
  if (label_->text() != text) label_->setText(text);
}
QString FloatingTimerPanel::time() const { return label_->text(); }

void FloatingTimerPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(withAlpha(gold, 0.45), 1));
  p.setBrush(panelColour);
  // Inset by half a pixel so the 1 px border falls inside the widget rather than half outside it.
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
}

void FloatingTimerPanel::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  dragging_ = true;
  // The cursor's offset from the frame's top left, kept during the drag so the panel does not jump
  // to the cursor.
  dragFrom_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void FloatingTimerPanel::mouseMoveEvent(QMouseEvent* event) {
  if (dragging_) move(event->globalPosition().toPoint() - dragFrom_);
}

void FloatingTimerPanel::mouseReleaseEvent(QMouseEvent*) {
  // Only a release that ends a drag saves the frame.
  if (!dragging_) return;
  dragging_ = false;
  saveFrame();
}

void FloatingTimerPanel::populateMenu(QMenu& menu) {
  auto item = [&menu](const QString& title, const std::function<void()>& act) {
    // The menu is the connection's context, so the connection goes away with the menu; unset
    // actions do nothing.
    QObject::connect(menu.addAction(title), &QAction::triggered, &menu, [act] {
      if (act) act();
    });
  };
  item(QStringLiteral("Stop recording"), actions_.stop);
  item(QStringLiteral("Open Quillon"), actions_.openWindow);
  menu.addSeparator();
  item(QStringLiteral("Hide floating timer"), actions_.hide);
}

void FloatingTimerPanel::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu;
  populateMenu(menu);
  // exec runs the menu until an item is chosen or it is dismissed.
  menu.exec(event->globalPos());
}

// The dot pulses only while a person can see it.
void FloatingTimerPanel::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  pulse_->start();
}
void FloatingTimerPanel::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  pulse_->stop();
}

FloatingTimer::FloatingTimer(UserDefaults& defaults, Hooks hooks) : d_(defaults), hooks_(std::move(hooks)) {}
FloatingTimer::~FloatingTimer() = default;

void FloatingTimer::updateFloatingTimer() {
  // The panel shows only when both hooks agree; otherwise an existing, visible panel is hidden and
  // kept for later.
  if (hooks_.settingOn() && hooks_.recording()) {
    if (!panel_)
      panel_ = std::make_unique<FloatingTimerPanel>(
          d_, FloatingTimerPanel::Actions{[this] { floatStop(); }, hooks_.openWindow, [this] { floatHide(); }});
    panel_->setTime(hooks_.elapsed());
    if (!panel_->isVisible()) panel_->show();
  } else if (panel_ && panel_->isVisible()) {
    panel_->hide();
  }
}

void FloatingTimer::floatStop() {
  // A stop with no recording running does nothing.
  if (!hooks_.recording()) return;
  hooks_.stopRecording();
  if (hooks_.refreshStatus) hooks_.refreshStatus();
  if (hooks_.pushState) hooks_.pushState();
}

void FloatingTimer::floatHide() {
  hooks_.turnSettingOff();
  // The setting is now off, so this update hides the panel.
  updateFloatingTimer();
  if (hooks_.pushState) hooks_.pushState();
}

bool FloatingTimer::panelShows() const { return panel_ && panel_->isVisible(); }

void FloatingTimer::setLevel(float level) {
  // Before the panel exists, levels are dropped.
  if (panel_) panel_->levelBar().setLevel(level);
}
