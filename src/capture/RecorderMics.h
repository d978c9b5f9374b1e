#pragma once
// The recorder's own view of an open microphone; only its source files
// include this.
#include "capture/InputOnlyMic.h"
#include "capture/Recorder.h"

#include <algorithm>

struct Recorder::MicCapture {
  std::unique_ptr<InputOnlyMic> unit;
  bool engineKind = false;
  std::uint32_t id = 0;  // an extra microphone's source
};

// Microphones opened on the pool and not yet taken over on the main thread.
struct Recorder::BuiltMics {
  std::mutex lock;
  std::vector<std::shared_ptr<MicCapture>> caps;
  // Takes one over; none when the recorder's end has stopped it already.
  std::shared_ptr<MicCapture> claim(const std::shared_ptr<MicCapture>& cap) {
    std::lock_guard<std::mutex> g(lock);
    const auto it = std::find(caps.begin(), caps.end(), cap);
    if (!cap || it == caps.end()) return nullptr;
    caps.erase(it);
    return cap;
  }
};
