#pragma once
#include <QString>

// What one firing of the level pump feeds, and whether it keeps its fast
// pace (0.067 s) or backs off (0.5 s): nothing while no recording runs; the
// floating panel's bar while it shows; the console while the window shows
// (its page unless the native listen view has the window to itself).
struct LevelPumpFeed {
  bool bar = false;
  bool model = false;
  bool page = false;
  bool fast = false;
};
LevelPumpFeed levelPumpFeed(bool recording, bool panelShows, bool windowShows, bool listenView, bool pageFullWindow);

// The page call with the level as the shortest text that reads back as the same float.
QString feedLevelScript(float level);
