#pragma once
#include <QString>
#include <cstdint>

// 64-bit FNV-1a of a text's UTF-8 bytes: stable across launches, so it may
// key data on disk.
namespace Fnv {
std::uint64_t hash64(const QString& text);
std::uint64_t hash64(const QByteArray& bytes);
// Lower-case hexadecimal without leading zeros ("abc" → "e71fa2190541574b").
QString hex(const QString& text);
// Base 36 (0-9 then a-z), no leading zeros.
QString base36(const QString& text);
}  // namespace Fnv
