/*
 * Decides what the console view does with one navigation: load it, hand it to the command
 * dispatcher, open it outside, or refuse it. The checks run in a fixed order: empty target,
 * command scheme, our own page, about:blank, then web and mail addresses, and anything left is
 * refused. Pages are compared after `bare`, so an anchor or query on our own page still counts as
 * that page.
 */
#include "platform/web/WebConsole.h"

namespace NavigationPolicy {
namespace {
QUrl bare(const QUrl& url) { return url.adjusted(QUrl::RemoveFragment | QUrl::RemoveQuery | QUrl::NormalizePathSegments); }
}  // namespace

NavigationVerdict decide(const QUrl& target, const QUrl& ourPage, const QUrl& currentPage, bool linkClicked) {
  if (target.isEmpty()) return NavigationVerdict::allow;
  const QString scheme = target.scheme().toLower();
  // The scheme is lower-cased first, so an upper-case command scheme is still a command. It is
  // judged by the page shown now, not by the target, so while the view shows any other page a
  // command is refused.
  if (scheme == QLatin1String(kCommandScheme)) {
    // Only our own page may send commands.
    return bare(currentPage) == bare(ourPage) ? NavigationVerdict::dispatch : NavigationVerdict::refuse;
  }
  // Our own page with any anchor or query loads in place.
  if (bare(target) == bare(ourPage)) return NavigationVerdict::allow;
  if (target == QUrl(QStringLiteral("about:blank"))) return NavigationVerdict::allow;
  // Web and mail addresses leave the view only when a person clicked them; a script, redirect or
  // form sending there is refused.
  if (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto"))
    return linkClicked ? NavigationVerdict::openOutside : NavigationVerdict::refuse;
  // Every other scheme or file, such as another local file or a data: URL, is refused.
  return NavigationVerdict::refuse;
}
}  // namespace NavigationPolicy
