/*
 * Prepares Qt WebEngine: environment and attributes that must exist before the application object,
 * log filters that hide engine chatter, and a one-time choice between GPU and software drawing
 * from an OpenGL probe. engineRules is the base filter; QuietStart adds default.info=false on top
 * of it and restores the base when it ends.
 */
#include "platform/web/WebEngineSetup.h"

#include "core/Log.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QRegularExpression>
#include <unistd.h>

namespace WebEngineSetup {
namespace {
// The base filter: hides the engine context's information lines.
const QString engineRules = QStringLiteral("qt.webenginecontext.info=false");

// Chromium's own lines at warning level and below, and Qt's start-up banner
// of the engine, say nothing a person acts on; errors still come through.
void quietEngineLog() {
  QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
  // A --log-level the person already passed is kept; otherwise it is appended, e.g.
  // "--disable-gpu" becomes "--disable-gpu --log-level=2".
  if (!flags.contains("--log-level")) {
    if (!flags.isEmpty()) flags += ' ';
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags + "--log-level=2");
  }
  // QT_LOGGING_RULES, when set, still overrides this.
  QLoggingCategory::setFilterRules(engineRules);
}

struct GlProbe {
  bool available = false;
  QString renderer;
};

// A context and an offscreen surface of the same format; GL counts as available only once the
// context is current on it. The renderer stays empty if the driver names none, and both objects
// are gone on return.
GlProbe probeGl() {
  GlProbe probe;
  QOpenGLContext context;
  if (!context.create()) return probe;
  QOffscreenSurface surface;
  surface.setFormat(context.format());
  surface.create();
  if (!surface.isValid() || !context.makeCurrent(&surface)) return probe;
  probe.available = true;
  if (const auto* text = reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER)))
    probe.renderer = QString::fromLatin1(text);
  context.doneCurrent();
  return probe;
}
}  // namespace

void beforeApplication() {
  // Both must precede the application object, so later calls skip them.
  if (!QCoreApplication::instance()) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    quietEngineLog();
  }
  // Checked on every call; a value the person set is kept.
  if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

// Replaces all filter rules while held; the destructor sets only the base rules again.
QuietStart::QuietStart() { QLoggingCategory::setFilterRules(engineRules + QStringLiteral("\ndefault.info=false")); }
QuietStart::~QuietStart() { QLoggingCategory::setFilterRules(engineRules); }

QString softwareReason(bool glAvailable, const QString& renderer) {
  if (!glAvailable) return QStringLiteral("no OpenGL context could be made");
  // Case-insensitive, so "SwiftShader" matches; e.g. renderer "llvmpipe" gives "the OpenGL
  // renderer is llvmpipe".
  static const QRegularExpression software(QStringLiteral("llvmpipe|softpipe|swrast|software rasterizer|swiftshader"),
                                           QRegularExpression::CaseInsensitiveOption);
  if (software.match(renderer).hasMatch()) return QStringLiteral("the OpenGL renderer is ") + renderer;
  return {};
}

void chooseRendering() {
  static bool chosen = false;
  // A call before a GUI application exists returns without marking the choice made, so a later
  // call still decides; after that every call returns at once.
  if (chosen || !qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
  chosen = true;
  // A backend set in the environment wins: nothing is probed or changed.
  if (!qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND") || !qEnvironmentVariableIsEmpty("QSG_RHI_BACKEND")) return;
  const GlProbe gl = probeGl();
  const QString reason = softwareReason(gl.available, gl.renderer);
  if (reason.isEmpty()) {
    NSLog("Quillon: web views draw with the GPU (%@)", gl.renderer);
    return;
  }
  // Made before the first web view, which is when the graphics API must be set.
  QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  NSLog("Quillon: web views draw in software (%@)", reason);
}
}  // namespace WebEngineSetup
