/*
 * Checks that softwareReason gives a non-empty reason exactly when GL is unavailable or the
 * renderer string names a software rasteriser, and an empty one for hardware renderers, including
 * strings that mention LLVM.
 */
#include "platform/web/WebEngineSetup.h"

#include <gtest/gtest.h>

TEST(RenderingChoice, SoftwareGlOrNoGlDrawsInSoftware) {
  struct Case {
    bool available;
    const char* renderer;
    bool software;
  } const cases[] = {
      {true, "llvmpipe (LLVM 15.0.6, 256 bits)", true},
      {true, "softpipe", true},
      {true, "Software Rasterizer", true},
      {true, "Google SwiftShader", true},
      {true, "Mesa DRI Intel(R) UHD Graphics 620 (KBL GT2)", false},
      {true, "AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", false},
      {true, "NVIDIA GeForce GTX 1060 6GB/PCIe/SSE2", false},
      {false, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.renderer);
    const QString reason = WebEngineSetup::softwareReason(c.available, QString::fromLatin1(c.renderer));
    // On a failure the reason is printed, which shows what triggered the software choice.
    EXPECT_EQ(!reason.isEmpty(), c.software) << reason.toStdString();
  }
}
