#pragma once
#include "app/Icons.h"

#include <QString>
#include <optional>

// The checks four console commands apply to their parameters: each yields
// the text when it passes, else nothing. A failed check is never reported;
// it only decides what the command does.
namespace ConsoleParams {
using Param = std::optional<QString>;
// One of the list's keys, exactly (letter case counts; labels do not).
Param listedKey(const Param& key, const Icons::Choices& list);
// "Voice " and at most six more characters.
Param voiceLabel(const Param& label);
// A "yyyy-MM-dd" day.
Param day(const Param& text);

// What "record-baa" stores, in its order.
struct Baa {
  QString signedAt;
  QString version;
  QString docUrl;
};
// today: the local day as "yyyy-MM-dd". A link that is not http(s) is not
// kept: the console opens it later.
Baa baa(const Param& date, const Param& version, const Param& url, const QString& today);
}  // namespace ConsoleParams
