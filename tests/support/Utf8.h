#pragma once
#include <QString>

// Test text written as plain string literals, read as UTF-8.
inline QString s(const char* text) { return QString::fromUtf8(text); }
