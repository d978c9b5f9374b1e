#pragma once
#include <QString>

// The conversation the document tests' fixture day holds: 2:15pm on 4 March 2026.
namespace DocTests {
inline const QString convKey = QStringLiteral("conv-2026-03-04-1772651730");
}
