/*
 * FNV-1a: each byte is XORed into the 64-bit state, which is then multiplied by the FNV prime with
 * wraparound; texts hash their UTF-8 bytes.
 */
#include "core/Fnv.h"

namespace Fnv {
std::uint64_t hash64(const QByteArray& bytes) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (const char c : bytes) {
    // Through unsigned char, so bytes above 0x7F are not sign-extended.
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ULL;
  }
  return h;
}

std::uint64_t hash64(const QString& text) { return hash64(text.toUtf8()); }

QString hex(const QString& text) { return QString::number(static_cast<qulonglong>(hash64(text)), 16); }

QString base36(const QString& text) { return QString::number(static_cast<qulonglong>(hash64(text)), 36); }
}  // namespace Fnv
