#pragma once
#include <QString>
#include <optional>

// The transcription safety net over a call span: transcribes the span's
// audio again and adds the phrases the live transcript missed. Runs off the
// main thread; this default adds nothing.
class CallReconcile {
 public:
  virtual ~CallReconcile() = default;
  // How many phrases were added; none when the net did not run.
  virtual std::optional<int> ensure(double from, double to, const QString& root) {
    (void)from, (void)to, (void)root;
    return std::nullopt;
  }
};
