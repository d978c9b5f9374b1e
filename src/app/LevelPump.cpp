/*
 * Decides what each level-pump firing feeds and formats the level as a page script call.
 */
#include "app/LevelPump.h"

#include <charconv>

LevelPumpFeed levelPumpFeed(bool recording, bool panelShows, bool windowShows, bool listenView, bool pageFullWindow) {
  LevelPumpFeed feed;
  if (!recording) return feed;
  feed.bar = panelShows;
  feed.fast = panelShows || windowShows;
  if (!windowShows) return feed;
  feed.model = true;
  // Example: with the window showing and the listen view not full-window, model is true and page
  // is false.
  feed.page = !listenView || pageFullWindow;
  return feed;
}

QString feedLevelScript(float level) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, level).ptr;
  return QStringLiteral("window.feedLevel&&window.feedLevel(%1)")
      .arg(QString::fromLatin1(text, static_cast<int>(end - text)));
}
