/*
 * Checks that the recording shortcut resolves correctly in every stored state: removed,
 * overridden, stripped with the "none" sentinel, reset and empty. It saves the user's stored value
 * first and puts it back at the end. While it runs, the real defaults hold test values, which
 * other readers of that key can see.
 */
#include "app/HotKeys.h"

#include <QStringList>

QStringList shortcutSelfTestFailures(UserDefaults& d) {
  using namespace Shortcut;
  // This is the user's own value, captured before any test writes, so that it can be restored.
  const std::optional<QJsonValue> found = d.object(recKey);
  QStringList failures;
  // Each failed condition adds its text. An empty list means every check passed.
  auto fail = [&](bool when, const QString& text) {
    if (when) failures << text;
  };

  d.remove(recKey);
  fail(Shortcut::recCombo(d) != recDefault, QStringLiteral("the default did not resolve"));
  fail(Shortcut::recCombo(d).toLower() == none, QStringLiteral("an untouched shortcut reported itself as stripped"));

  d.set(recKey, QStringLiteral("ctrl+opt+p"));
  const QString rebound = Shortcut::recCombo(d);
  fail(rebound != QLatin1String("ctrl+opt+p"), QStringLiteral("an override did not win"));
  // The override must also convert to a global hot key and to a menu key whose key is "p".
  fail(!carbonCombo(rebound), QStringLiteral("a valid override did not convert to a global hot key"));
  fail(menuCombo(rebound).key != QLatin1String("p"), QStringLiteral("a valid override did not convert to a menu key"));

  d.set(recKey, none);
  const QString stripped = Shortcut::recCombo(d);
  const MenuKey strippedKey = menuCombo(stripped);
  fail(stripped.toLower() != none, QStringLiteral("a stripped shortcut did not report itself as stripped"));
  // This check catches the sentinel being treated as unset, which would bring back the default
  // instead of no shortcut.
  fail(stripped == recDefault, QStringLiteral("STRIP fell back to the default — the sentinel is not working"));
  fail(!strippedKey.key.isEmpty(),
       QStringLiteral("a stripped shortcut produced the menu key '") + strippedKey.key + QStringLiteral("' instead of none"));
  fail(strippedKey.modifiers != 0, QStringLiteral("a stripped shortcut produced modifiers"));
  fail(comboSymbols(stripped) != QLatin1String("None"), QStringLiteral("a stripped shortcut did not display as None"));

  d.remove(recKey);
  const QString reset = Shortcut::recCombo(d);
  // This passes only when the reset value equals the default and is not the sentinel.
  fail(reset.toLower() == none || reset != recDefault, QStringLiteral("reset did not restore the default"));

  d.set(recKey, QString());
  fail(Shortcut::recCombo(d) != recDefault, QStringLiteral("an empty stored value was not treated as the default"));

  // If the key had no value at the start, it is removed instead of being set.
  if (found)
    d.set(recKey, *found);
  else
    d.remove(recKey);
  return failures;
}
