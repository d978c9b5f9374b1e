#pragma once
#include <QString>

// Settings Qt WebEngine needs before the application object exists: shared
// GL contexts, the sandbox off when running as root (Chromium refuses to
// start its sandbox as root), and the engine's own log kept to errors.
// Safe to call more than once; once the application exists only the sandbox
// setting is still made.
namespace WebEngineSetup {
void beforeApplication();

// How web views draw, decided once after the application exists and before
// the first web view: with a software GL (Mesa's llvmpipe under Xvfb or in
// a virtual machine) or none at all, GPU compositing paints nothing, so the
// views draw in software. A backend the person chose by environment wins.
void chooseRendering();

// Held while the engine starts (the first web view is made): its start
// tells, as plain information, that the sandbox is off, which we did
// ourselves when running as root.
class QuietStart {
 public:
  QuietStart();
  ~QuietStart();
  QuietStart(const QuietStart&) = delete;
  QuietStart& operator=(const QuietStart&) = delete;
};

// Why web views must draw in software (empty: the GL can be used).
// glAvailable: a GL context could be made current; renderer: its GL_RENDERER.
QString softwareReason(bool glAvailable, const QString& renderer);
}  // namespace WebEngineSetup
