#pragma once
#include "selftest/SelfTestReport.h"

// The call-end rules held to fixed fixtures (incidents named in the check
// names). Touches no file and no live state; every check is reported.
namespace CallEndTests {
void selftest(const SelfTestCheck& check);
}
