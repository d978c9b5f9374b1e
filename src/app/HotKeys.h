#pragma once
#include "core/Settings.h"
#include "platform/hotkeys/GlobalHotKeys.h"

#include <QKeySequence>
#include <QString>
#include <functional>
#include <map>
#include <optional>

// The recording shortcut as the owner stores it ("cmd+shift+r"), and its
// three readings: the key code and modifier mask of the global hot key, the
// menu's key, and the text shown to the owner.
namespace Shortcut {
inline const QString recDefault = QStringLiteral("cmd+shift+r");
inline const QString none = QStringLiteral("none");
inline const QString recKey = QStringLiteral("recShortcut");
inline const QString saidCombo = QStringLiteral("ctrl+opt+cmd+r");

// The 48 key names and their ANSI key codes.
const std::map<QString, quint32>& kVK();

struct CarbonKey {
  quint32 keyCode;
  quint32 modifiers;
  bool operator==(const CarbonKey&) const = default;
};
std::optional<CarbonKey> carbonCombo(const QString& text);

// The menu's key: one character ("\r", " " or a letter) and modifier flags
// (the same masks as the hot key).
struct MenuKey {
  QString key;
  quint32 modifiers = 0;
  bool operator==(const MenuKey&) const = default;
};
MenuKey menuCombo(const QString& text);
// The menu key on this desktop; command is the Super (Meta) key, as for the hot key.
QKeySequence keySequence(const MenuKey& key);

// The shortcut as a person reads it on this desktop: "Super+Shift+R".
QString comboSymbols(const QString& text);
// The text as it is stored: "none" for an empty text.
QString storedValue(const QString& combo);
QString recCombo(const UserDefaults& d);
bool recStripped(const UserDefaults& d);
}  // namespace Shortcut

// The two global hot keys: the recording shortcut (id 1) and the fixed
// "What did I just say?" shortcut (id 2). Main thread only.
class HotKeys {
 public:
  struct Hooks {
    std::function<void()> toggleRecording;  // the Record menu action
    std::function<void()> whatDidISay;
    std::function<void()> rebuildMainMenu;
    std::function<void()> pushState;
  };
  static constexpr quint32 recordId = 1, saidId = 2;

  HotKeys(GlobalHotKeys& keys, UserDefaults& d, Hooks hooks);

  void installHotKeyHandler();
  void registerHotKey();
  void registerSaidHotKey();
  void setRecShortcut(const QString& text);
  void resetRecShortcut();
  QString recCombo() const { return Shortcut::recCombo(d_); }
  bool recStripped() const { return Shortcut::recStripped(d_); }
  bool hasRecordingHotKey() const { return hotKeyRef_.has_value(); }

 private:
  void afterChange();
  GlobalHotKeys& keys_;
  UserDefaults& d_;
  Hooks hooks_;
  std::optional<GlobalHotKeys::Ref> hotKeyRef_;
};

// The recording-shortcut checks, run on the owner's own settings: strip,
// reset and rebind must be three distinct results. "recShortcut" is left as
// it was found. Answers the failures, one line each.
QStringList shortcutSelfTestFailures(UserDefaults& d);
