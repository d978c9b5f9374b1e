#pragma once

// Settings Qt WebEngine needs before the application object exists: shared
// GL contexts, and the sandbox off when running as root (Chromium refuses
// to start its sandbox as root). Safe to call more than once; once the
// application exists only the sandbox setting is still made.
namespace WebEngineSetup {
void beforeApplication();
}
