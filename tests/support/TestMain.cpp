#include "support/TestEnv.h"

#include <gtest/gtest.h>

#ifdef QUILLON_TEST_GUI
#include <QApplication>
using TestApp = QApplication;
#else
#include <QCoreApplication>
using TestApp = QCoreApplication;
#endif

namespace TestEnv {
void setUpProcess();
void tearDownProcess();
}  // namespace TestEnv

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  TestEnv::setUpProcess();
#ifdef QUILLON_TEST_GUI
  // Qt WebEngine needs shared GL contexts, set before the application exists.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  // Test discovery runs the executable without the test environment.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
  TestApp app(argc, argv);
  const int code = RUN_ALL_TESTS();
  TestEnv::tearDownProcess();
  return code;
}
