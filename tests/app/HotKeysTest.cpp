/*
 * Tests the shortcut text parser's three outputs: the hot-key code pair, the menu key and the
 * desktop key names. It also checks the fallback to a stored default. The HotKeys fixture
 * registers against fake global hot keys and checks what gets registered, unregistered and logged.
 * Presses are routed to four counting callbacks.
 */
#include "app/HotKeys.h"
#include "platform/hotkeys/FakeGlobalHotKeys.h"
#include "platform/log/FakeLogSink.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

namespace {
// One shortcut text with what each converter must return for it; an empty optional means no hot
// key can be made.
struct ComboCase {
  const char* text;
  std::optional<Shortcut::CarbonKey> carbon;
  Shortcut::MenuKey menu;
  const char* symbols;
};

constexpr quint32 cmd = CarbonMods::command, shift = CarbonMods::shift, opt = CarbonMods::option,
                  ctrl = CarbonMods::control;

// Installs its sink for its whole lifetime; as the fixture's first member it is built before
// hotKeys and destroyed after it, so every line HotKeys logs is caught.
struct LogCapture {
  FakeLogSink sink;
  LogCapture() { AppLog::setSink(&sink); }
  ~LogCapture() { AppLog::setSink(nullptr); }
};
}  // namespace

TEST(ShortcutText, ConvertsToHotKeyMenuKeyAndTheDesktopsKeyNames) {
  // The cases cover several rules: spaces and letter case are ignored, and "none" in any case
  // means no key. Modifiers alone give an empty menu key, and a function key gives no hot-key code
  // while the menu keeps its first letter. Return and enter coincide. With two letters the menu
  // key keeps the last one. Symbol glyphs parse like the words.
  const ComboCase cases[] = {
      {"cmd+shift+r", Shortcut::CarbonKey{15, 768}, {QStringLiteral("r"), cmd | shift}, "Super+Shift+R"},
      {"ctrl+opt+cmd+r", Shortcut::CarbonKey{15, 6400}, {QStringLiteral("r"), ctrl | opt | cmd}, "Ctrl+Alt+Super+R"},
      {" Ctrl + Opt + P ", Shortcut::CarbonKey{35, 6144}, {QStringLiteral("p"), ctrl | opt}, "Ctrl+Alt+P"},
      {"none", std::nullopt, {}, "None"},
      {"NoNe", std::nullopt, {}, "None"},
      {"cmd+shift", std::nullopt, {QString(), cmd | shift}, "Super+Shift"},
      {"cmd+f5", std::nullopt, {QStringLiteral("f"), cmd}, "Super+F5"},
      {"", std::nullopt, {}, ""},
      {"alt+return", Shortcut::CarbonKey{36, opt}, {QStringLiteral("\r"), opt}, "Alt+Return"},
      {"option+enter", Shortcut::CarbonKey{36, opt}, {QStringLiteral("\r"), opt}, "Alt+Return"},
      {"control+space", Shortcut::CarbonKey{49, ctrl}, {QStringLiteral(" "), ctrl}, "Ctrl+Space"},
      {"cmd+a+b", Shortcut::CarbonKey{11, cmd}, {QStringLiteral("b"), cmd}, "Super+A+B"},
      {"⌘+⇧+/", Shortcut::CarbonKey{44, cmd | shift}, {QStringLiteral("/"), cmd | shift}, "Super+Shift+/"},
  };
  for (const auto& c : cases) {
    const QString text = QString::fromUtf8(c.text);
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Shortcut::carbonCombo(text), c.carbon);
    EXPECT_EQ(Shortcut::menuCombo(text), c.menu);
    EXPECT_EQ(Shortcut::comboSymbols(text), QString::fromUtf8(c.symbols));
  }
  // The key-code table behind carbonCombo has 48 entries.
  EXPECT_EQ(Shortcut::kVK().size(), 48u);
}

TEST(ShortcutText, MenuKeyMapsCommandToTheSuperKey) {
  // The command modifier becomes the Meta (super) key in the Qt sequence; "none" gives an empty
  // sequence.
  EXPECT_EQ(Shortcut::keySequence(Shortcut::menuCombo(QStringLiteral("cmd+shift+r"))),
            QKeySequence(Qt::META | Qt::SHIFT | Qt::Key_R));
  EXPECT_TRUE(Shortcut::keySequence(Shortcut::menuCombo(QStringLiteral("none"))).isEmpty());
}

// An empty stored value falls back to the default, while "NONE" counts as stripped. storedValue
// turns empty text into "none", so a cleared shortcut is stored as removed rather than missing.
TEST(ShortcutText, StoredTextFallsBackToTheDefault) {
  UserDefaults d(TestEnv::freshDir() + QStringLiteral("/d.json"));
  EXPECT_EQ(Shortcut::recCombo(d), QStringLiteral("cmd+shift+r"));
  d.set(Shortcut::recKey, QString());
  EXPECT_EQ(Shortcut::recCombo(d), QStringLiteral("cmd+shift+r"));
  d.set(Shortcut::recKey, QStringLiteral("NONE"));
  EXPECT_TRUE(Shortcut::recStripped(d));
  EXPECT_EQ(Shortcut::storedValue(QString()), QStringLiteral("none"));
}

class HotKeysTest : public ::testing::Test {
 protected:
  // The callbacks count, in order, toggles, said presses, menu refreshes and state pushes; the
  // handler is installed before each test body runs.
  HotKeysTest()
      : d(TestEnv::freshDir() + QStringLiteral("/d.json")),
        hotKeys(keys, d, {[this] { ++toggles; }, [this] { ++said; }, [this] { ++menus; }, [this] { ++pushes; }}) {
    hotKeys.installHotKeyHandler();
  }
  LogCapture log;
  FakeGlobalHotKeys keys;
  UserDefaults d;
  int toggles = 0, said = 0, menus = 0, pushes = 0;
  HotKeys hotKeys;
};

TEST_F(HotKeysTest, DefaultShortcutRegistersAndLogsTheStoredLine) {
  hotKeys.registerHotKey();
  ASSERT_EQ(keys.live.size(), 1u);
  EXPECT_EQ(keys.live.begin()->second.keyCode, 15u);
  EXPECT_EQ(keys.live.begin()->second.modifiers, 768u);
  EXPECT_TRUE(hotKeys.hasRecordingHotKey());
  EXPECT_TRUE(log.sink.lines().contains(QStringLiteral("Marrowby: registerHotKey cmd+shift+r kc=15 mods=768 status=0 OK")));
}

TEST_F(HotKeysTest, RemovedShortcutUnregistersTheOldKeyAndRegistersNothing) {
  hotKeys.registerHotKey();
  // Clearing the shortcut stores "none", unregisters the live key once and refreshes menu and
  // state once each.
  hotKeys.setRecShortcut(QString());
  EXPECT_EQ(d.stringForKey(Shortcut::recKey), QStringLiteral("none"));
  EXPECT_TRUE(keys.live.empty());
  EXPECT_EQ(keys.unregisterCalls, 1);
  EXPECT_TRUE(log.sink.lines().contains(QStringLiteral("Marrowby: registerHotKey — removed by the user, nothing registered")));
  EXPECT_EQ(menus, 1);
  EXPECT_EQ(pushes, 1);

  // Resetting deletes the stored key, so the default registers again.
  hotKeys.resetRecShortcut();
  EXPECT_FALSE(d.contains(Shortcut::recKey));
  ASSERT_EQ(keys.live.size(), 1u);
  EXPECT_EQ(keys.live.begin()->second.keyCode, 15u);
}

// A taken key leaves no reference behind. Then "cmd+f5", which has no hot-key code, makes no
// further register call and writes no log line: the count stays at the one failed call.
TEST_F(HotKeysTest, FailedOrUnknownRegistrationsKeepNoReference) {
  keys.nextStatus = HotKeyStatus::taken;
  hotKeys.registerHotKey();
  EXPECT_FALSE(hotKeys.hasRecordingHotKey());
  EXPECT_TRUE(log.sink.lines().last().endsWith(QStringLiteral("status=-9878 FAILED")));

  const int linesBefore = log.sink.lines().size();
  keys.nextStatus = HotKeyStatus::ok;
  d.set(Shortcut::recKey, QStringLiteral("cmd+f5"));
  hotKeys.registerHotKey();
  EXPECT_EQ(keys.registerCalls, 1);
  EXPECT_EQ(log.sink.lines().size(), linesBefore);
}

TEST_F(HotKeysTest, SaidShortcutAsksTheDayRecordAndNeverToggles) {
  hotKeys.registerSaidHotKey();
  ASSERT_EQ(keys.live.size(), 1u);
  EXPECT_EQ(keys.live.begin()->second.modifiers, 6400u);
  EXPECT_TRUE(log.sink.lines().contains(QStringLiteral("Quillon: what-did-I-just-say shortcut status=0")));
  // Both presses are sent, and the wait polls until the two counters add to 2, so each id reaches
  // only its own callback.
  keys.press(HotKeys::saidId);
  keys.press(HotKeys::recordId);
  ASSERT_TRUE(TestEnv::waitFor([&] { return said + toggles == 2; }));
  EXPECT_EQ(said, 1);
  EXPECT_EQ(toggles, 1);
}
