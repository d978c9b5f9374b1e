#pragma once
#include <QString>
#include <functional>
#include <optional>

// How the live prompter reads and drives the application's recorder; the
// application fills it. Every closure runs on the main thread.
struct LivePrompterBridge {
  std::function<bool()> isRecording;
  std::function<bool()> micOn;
  // (microphone wanted, separate voices wanted) → nothing when the recorder
  // is ready, else a message for the person.
  std::function<std::optional<QString>(bool, bool)> start;
  std::function<void()> finish;
  // The handler receives each final transcript line as (source, text).
  std::function<void(std::function<void(const QString& source, const QString& text)>)> subscribe;
};
