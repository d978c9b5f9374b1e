#pragma once
#include "selftest/SelfTestReport.h"

// The light recorder's sub-suite of the always-on self-test: the hardware
// class, the battery switch, mic truth and the Remember lines that wait for
// the charger.
namespace LightRecorderSelfTest {
void run(const SelfTestCheck& check);
}
