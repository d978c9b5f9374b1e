#pragma once
#include <QString>
#include <optional>

// A spoken command in one heard line: going off and back on the record,
// forgetting the last minutes, keeping the conversation and stopping. The
// keep and forget commands must be addressed to the product by name.
struct VoiceCommand {
  enum class Kind { forgetLast, offRecord, onRecord, keepNow, stopKeeping };
  Kind kind;
  int minutes = 0;  // forgetLast only

  static VoiceCommand forgetLast(int minutes) { return {Kind::forgetLast, minutes}; }
  static VoiceCommand offRecord() { return {Kind::offRecord}; }
  static VoiceCommand onRecord() { return {Kind::onRecord}; }
  static VoiceCommand keepNow() { return {Kind::keepNow}; }
  static VoiceCommand stopKeeping() { return {Kind::stopKeeping}; }

  static std::optional<VoiceCommand> parse(const QString& text);

  bool operator==(const VoiceCommand&) const = default;
};
