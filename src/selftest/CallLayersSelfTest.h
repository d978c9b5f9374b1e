#pragma once
#include "selftest/SelfTestReport.h"

// The call-layer fixtures, the last suite of the always-on self-test: the
// two-channel audio checks, then the phrase cover and the layered baseline.
namespace CallLayersSelfTest {
void run(const SelfTestCheck& check);
}
