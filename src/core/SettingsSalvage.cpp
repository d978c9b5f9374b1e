#include "core/SettingsSalvage.h"

#include <QJsonDocument>

namespace {
bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The end of the string that starts at `at` (the opening quote), one past
// the closing quote; -1 when it never closes.
qsizetype stringEnd(const QByteArray& t, qsizetype at) {
  for (qsizetype i = at + 1; i < t.size(); ++i) {
    if (t[i] == '\\') ++i;
    else if (t[i] == '"') return i + 1;
  }
  return -1;
}

// The end of the member value that starts at `at`: the first ',' or '}' at
// nesting depth 0 outside strings (or the end of the text).
qsizetype valueEnd(const QByteArray& t, qsizetype at) {
  int depth = 0;
  for (qsizetype i = at; i < t.size(); ++i) {
    const char c = t[i];
    if (c == '"') {
      const qsizetype end = stringEnd(t, i);
      if (end < 0) return t.size();
      i = end - 1;
    } else if (c == '[' || c == '{') {
      ++depth;
    } else if (c == ']' || c == '}') {
      if (depth == 0) return i;
      --depth;
    } else if (c == ',' && depth == 0) {
      return i;
    }
  }
  return t.size();
}
}  // namespace

namespace SettingsSalvage {
QJsonObject readable(const QByteArray& text) {
  QJsonObject out;
  qsizetype i = text.indexOf('{');
  if (i < 0) return out;
  ++i;
  while (i < text.size()) {
    while (i < text.size() && (space(text[i]) || text[i] == ',')) ++i;
    if (i >= text.size() || text[i] == '}') break;
    if (text[i] != '"') {  // not a member: skip to the next one
      i = valueEnd(text, i) + 1;
      continue;
    }
    const qsizetype keyEnd = stringEnd(text, i);
    if (keyEnd < 0) break;
    const QByteArray key = text.mid(i, keyEnd - i);
    i = keyEnd;
    while (i < text.size() && space(text[i])) ++i;
    if (i >= text.size() || text[i] != ':') {
      i = valueEnd(text, i) + 1;
      continue;
    }
    const qsizetype from = i + 1;
    const qsizetype to = valueEnd(text, from);
    QJsonParseError error{};
    const QJsonDocument one = QJsonDocument::fromJson("{" + key + ":" + text.mid(from, to - from) + "}", &error);
    if (error.error == QJsonParseError::NoError && one.isObject()) {
      const QJsonObject member = one.object();
      for (auto it = member.constBegin(); it != member.constEnd(); ++it) out.insert(it.key(), it.value());
    }
    i = to + 1;
  }
  return out;
}
}  // namespace SettingsSalvage
