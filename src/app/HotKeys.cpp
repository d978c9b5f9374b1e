/*
 * Turns shortcut text such as "cmd+shift+r" into a key code and modifier mask for global
 * registration, into a menu key and QKeySequence, and into display names. HotKeys installs the
 * press handler, registers the recording shortcut from the defaults and the fixed "said" shortcut,
 * and re-registers after each change. A stored value equal to the none sentinel means the user
 * removed the shortcut; a missing or empty value means the default.
 */
#include "app/HotKeys.h"

#include "core/Dispatch.h"
#include "core/Log.h"

namespace Shortcut {
namespace {
std::optional<quint32> modifierMask(const QString& piece) {
  // Each modifier accepts its word forms and its symbol; the pieces arrive already lowercased.
  static const std::map<QString, quint32> masks = {
      {QStringLiteral("cmd"), CarbonMods::command},     {QStringLiteral("command"), CarbonMods::command},
      {QStringLiteral("⌘"), CarbonMods::command},       {QStringLiteral("shift"), CarbonMods::shift},
      {QStringLiteral("⇧"), CarbonMods::shift},         {QStringLiteral("opt"), CarbonMods::option},
      {QStringLiteral("option"), CarbonMods::option},   {QStringLiteral("alt"), CarbonMods::option},
      {QStringLiteral("⌥"), CarbonMods::option},        {QStringLiteral("ctrl"), CarbonMods::control},
      {QStringLiteral("control"), CarbonMods::control}, {QStringLiteral("⌃"), CarbonMods::control}};
  const auto it = masks.find(piece);
  if (it == masks.end()) return std::nullopt;
  return it->second;
}

bool isReturn(const QString& p) {
  return p == QLatin1String("return") || p == QLatin1String("enter") || p == QStringLiteral("↩");
}

QStringList trimmedPieces(const QString& text) {
  QStringList pieces;
  // The text is lowercased and split on '+', skipping empty parts, and then each piece is trimmed,
  // e.g. "Cmd + R" gives "cmd" and "r".
  for (const QString& piece : text.toLower().split(QLatin1Char('+'), Qt::SkipEmptyParts)) pieces << piece.trimmed();
  return pieces;
}
}  // namespace

const std::map<QString, quint32>& kVK() {
  static const std::map<QString, quint32> table = [] {
    std::map<QString, quint32> t;
    const char* letters = "asdfhgzxcv?bqweryt";  // codes 0..17; 10 is not a letter
    // A letter's position in the string is its code, and the '?' placeholder keeps the positions
    // without adding an entry.
    for (quint32 i = 0; letters[i]; ++i)
      if (letters[i] != '?') t[QString(QLatin1Char(letters[i]))] = i;
    const std::pair<const char*, quint32> rest[] = {
        {"1", 18}, {"2", 19}, {"3", 20}, {"4", 21}, {"6", 22}, {"5", 23}, {"=", 24}, {"9", 25}, {"7", 26},
        {"-", 27}, {"8", 28}, {"0", 29}, {"]", 30}, {"o", 31}, {"u", 32}, {"[", 33}, {"i", 34}, {"p", 35},
        {"l", 37}, {"j", 38}, {"'", 39}, {"k", 40}, {";", 41}, {",", 43}, {"/", 44}, {"n", 45}, {"m", 46},
        {".", 47}, {"return", 36}, {"tab", 48}, {"space", 49}};
    for (const auto& [name, code] : rest) t[QString::fromLatin1(name)] = code;
    return t;
  }();
  return table;
}

std::optional<CarbonKey> carbonCombo(const QString& text) {
  quint32 mods = 0;
  QString key;
  for (const QString& piece : trimmedPieces(text)) {
    // Modifiers add up, and the last non-modifier piece is the key, e.g. "cmd+shift+r" gives
    // command|shift and the table's entry for "r".
    if (const auto mask = modifierMask(piece)) mods |= *mask;
    else if (isReturn(piece)) key = QStringLiteral("return");
    else if (piece == QLatin1String("space")) key = QStringLiteral("space");
    else key = piece;
  }
  if (key.isEmpty()) return std::nullopt;
  const auto it = kVK().find(key);
  // A key missing from the table makes the whole combo unusable, and nothing is registered.
  if (it == kVK().end()) return std::nullopt;
  return CarbonKey{it->second, mods};
}

MenuKey menuCombo(const QString& text) {
  MenuKey result;
  // The none sentinel gives an empty key, which keySequence turns into an empty sequence.
  if (text.toLower() == none) return result;
  for (const QString& piece : trimmedPieces(text)) {
    if (const auto mask = modifierMask(piece)) result.modifiers |= *mask;
    else if (isReturn(piece)) result.key = QStringLiteral("\r");
    else if (piece == QLatin1String("space")) result.key = QStringLiteral(" ");
    else if (!piece.isEmpty()) result.key = piece.left(1);
  }
  return result;
}

QKeySequence keySequence(const MenuKey& key) {
  if (key.key.isEmpty()) return {};
  int combined = 0;
  // Command maps to Qt::META, the Super key on this desktop.
  if (key.modifiers & CarbonMods::command) combined |= Qt::META;
  if (key.modifiers & CarbonMods::shift) combined |= Qt::SHIFT;
  if (key.modifiers & CarbonMods::option) combined |= Qt::ALT;
  if (key.modifiers & CarbonMods::control) combined |= Qt::CTRL;
  int code = 0;
  if (key.key == QLatin1String("\r")) code = Qt::Key_Return;
  else if (key.key == QLatin1String(" ")) code = Qt::Key_Space;
  else code = QKeySequence(key.key.toUpper())[0].key();
  return QKeySequence(combined | code);
}

QString comboSymbols(const QString& text) {
  if (text.toLower() == none) return QStringLiteral("None");
  // The keys as this desktop names them; command is the Super key here.
  static const std::map<QString, QString> names = {
      {QStringLiteral("cmd"), QStringLiteral("Super")},     {QStringLiteral("command"), QStringLiteral("Super")},
      {QStringLiteral("⌘"), QStringLiteral("Super")},       {QStringLiteral("shift"), QStringLiteral("Shift")},
      {QStringLiteral("⇧"), QStringLiteral("Shift")},       {QStringLiteral("opt"), QStringLiteral("Alt")},
      {QStringLiteral("option"), QStringLiteral("Alt")},    {QStringLiteral("alt"), QStringLiteral("Alt")},
      {QStringLiteral("⌥"), QStringLiteral("Alt")},         {QStringLiteral("ctrl"), QStringLiteral("Ctrl")},
      {QStringLiteral("control"), QStringLiteral("Ctrl")},  {QStringLiteral("⌃"), QStringLiteral("Ctrl")},
      {QStringLiteral("return"), QStringLiteral("Return")}, {QStringLiteral("enter"), QStringLiteral("Return")},
      {QStringLiteral("↩"), QStringLiteral("Return")},      {QStringLiteral("space"), QStringLiteral("Space")},
      {QStringLiteral("tab"), QStringLiteral("Tab")}};
  QStringList out;
  for (const QString& piece : trimmedPieces(text)) {
    const auto it = names.find(piece);
    // Names outside the table are upper-cased, e.g. "cmd+shift+r" shows as "Super+Shift+R".
    out << (it != names.end() ? it->second : piece.toUpper());
  }
  return out.join(QLatin1Char('+'));
}

// An empty combo is stored as the none sentinel, so a removed shortcut stays removed instead of
// falling back to the default, which recCombo gives for an empty value.
QString storedValue(const QString& combo) { return combo.isEmpty() ? none : combo; }

QString recCombo(const UserDefaults& d) {
  const auto stored = d.stringForKey(recKey);
  return stored && !stored->isEmpty() ? *stored : recDefault;
}

bool recStripped(const UserDefaults& d) { return recCombo(d).toLower() == none; }
}  // namespace Shortcut

HotKeys::HotKeys(GlobalHotKeys& keys, UserDefaults& d, Hooks hooks) : keys_(keys), d_(d), hooks_(std::move(hooks)) {}

void HotKeys::installHotKeyHandler() {
  keys_.onPressed = [this](quint32 id) {
    // The press is handled on the main thread; any id other than saidId toggles recording.
    Dispatch::toMain([this, id] {
      if (id == saidId) {
        if (hooks_.whatDidISay) hooks_.whatDidISay();
      } else if (hooks_.toggleRecording) {
        hooks_.toggleRecording();
      }
    });
  };
}

void HotKeys::registerHotKey() {
  // The previous registration is released first, so a changed shortcut never leaves the old one
  // active.
  if (hotKeyRef_) {
    keys_.unregisterHotKey(*hotKeyRef_);
    hotKeyRef_.reset();
  }
  const QString combo = recCombo();
  if (combo.toLower() == Shortcut::none) {
    NSLog("Marrowby: registerHotKey — removed by the user, nothing registered");
    return;
  }
  const auto key = Shortcut::carbonCombo(combo);
  // Text that does not parse registers nothing and logs nothing.
  if (!key) return;
  GlobalHotKeys::Ref ref = 0;
  const int status = keys_.registerHotKey(key->keyCode, key->modifiers, recordId, &ref);
  // The ref is kept only on success, so the next call unregisters only a shortcut that was really
  // registered.
  if (status == HotKeyStatus::ok) hotKeyRef_ = ref;
  NSLog("Marrowby: registerHotKey %@ kc=%u mods=%u status=%d %@", combo, key->keyCode, key->modifiers, status,
        status == HotKeyStatus::ok ? "OK" : "FAILED");
}

void HotKeys::registerSaidHotKey() {
  const auto key = Shortcut::carbonCombo(Shortcut::saidCombo);
  if (!key) return;
  GlobalHotKeys::Ref ref = 0;
  // The ref is not kept, so registerHotKey never unregisters this shortcut.
  const int status = keys_.registerHotKey(key->keyCode, key->modifiers, saidId, &ref);
  NSLog("Quillon: what-did-I-just-say shortcut status=%d", status);
}

void HotKeys::setRecShortcut(const QString& text) {
  d_.set(Shortcut::recKey, Shortcut::storedValue(text));
  afterChange();
}

void HotKeys::resetRecShortcut() {
  // Removing the key brings back the default through recCombo.
  d_.remove(Shortcut::recKey);
  afterChange();
}

void HotKeys::afterChange() {
  // Re-registers, then rebuilds the menu and pushes state, so the menu and console show the new
  // combo.
  registerHotKey();
  if (hooks_.rebuildMainMenu) hooks_.rebuildMainMenu();
  if (hooks_.pushState) hooks_.pushState();
}
