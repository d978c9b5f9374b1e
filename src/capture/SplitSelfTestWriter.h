#pragma once
#include <QString>
#include <functional>

// The two-channel self-test's checks on real files (ffmpeg needed): the
// writer through the recorder's own buffer path, and the file rules.
namespace SplitSelfTest {
void writerChecks(const std::function<void(bool ok, const QString& what)>& check);
}
