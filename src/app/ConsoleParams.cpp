/*
 * Validators for console command parameters: each returns its input unchanged when it passes, and
 * nullopt when it is absent or fails. baa fills in defaults for the record-baa fields and keeps
 * only an http or https link.
 */
#include "app/ConsoleParams.h"

#include <QRegularExpression>
#include <QUrl>

namespace ConsoleParams {
Param listedKey(const Param& key, const Icons::Choices& list) {
  if (!key) return std::nullopt;
  for (const auto& [k, label] : list)
    if (k == *key) return key;
  return std::nullopt;
}

Param voiceLabel(const Param& label) {
  // The size counts the six-character prefix, so "Voice 12" passes and "Voice 1234567" (13
  // characters) does not.
  if (label && label->startsWith(QStringLiteral("Voice ")) && label->size() <= 12) return label;
  return std::nullopt;
}

Param day(const Param& text) {
  // Only the digit pattern is checked, so "9999-99-99" passes.
  static const QRegularExpression form(QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2}$"));
  if (text && form.match(*text).hasMatch()) return text;
  return std::nullopt;
}

Baa baa(const Param& date, const Param& version, const Param& url, const QString& today) {
  Baa b;
  b.signedAt = date && !date->isEmpty() ? *date : today;
  b.version = version && !version->isEmpty() ? *version : QStringLiteral("v1");
  const QString scheme = url ? QUrl(*url).scheme().toLower() : QString();
  const bool web = scheme == QLatin1String("http") || scheme == QLatin1String("https");
  b.docUrl = url && web ? *url : QString();
  return b;
}
}  // namespace ConsoleParams
