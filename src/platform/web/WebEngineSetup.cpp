#include "platform/web/WebEngineSetup.h"

#include <QCoreApplication>
#include <unistd.h>

namespace WebEngineSetup {
void beforeApplication() {
  if (!QCoreApplication::instance()) QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}
}  // namespace WebEngineSetup
