#pragma once
#include "platform/sound/SoundClassifier.h"

#include <deque>
#include <mutex>

// A classifier that answers scripted windows. A stream hands out the next
// scripted window each time `windowFrames` samples have been added since the
// last one; files answer `files[path]` (none when absent).
class FakeSoundClassifier final : public SoundClassifier {
 public:
  std::deque<QHash<QString, double>> script;  // scores of the next stream windows
  std::size_t windowFrames = 48000 * 3 / 2;
  QHash<QString, std::vector<SoundWindow>> files;
  int streamsMade = 0;
  bool refuseStreams = false;

  std::unique_ptr<SoundStream> stream(int rate, double window, double overlap, WindowHandler onWindow) override {
    std::lock_guard<std::mutex> g(lock_);
    if (refuseStreams) return nullptr;
    ++streamsMade;
    return std::make_unique<Stream>(*this, rate, window * (1 - overlap), std::move(onWindow));
  }
  std::optional<std::vector<SoundWindow>> classifyFile(const QString& path, double, double) override {
    auto it = files.find(path);
    if (it == files.end()) return std::nullopt;
    return *it;
  }

 private:
  struct Stream final : SoundStream {
    Stream(FakeSoundClassifier& owner, int rate, double hop, WindowHandler onWindow)
        : owner(owner), rate(rate), hop(hop), onWindow(std::move(onWindow)) {}
    void add(const float*, std::size_t count) override {
      pending += count;
      while (pending >= owner.windowFrames) {
        pending -= owner.windowFrames;
        std::optional<QHash<QString, double>> next;
        {
          std::lock_guard<std::mutex> g(owner.lock_);
          if (!owner.script.empty()) {
            next = owner.script.front();
            owner.script.pop_front();
          }
        }
        if (next && onWindow) onWindow(SoundWindow{hop * index, *next});
        ++index;
      }
    }
    FakeSoundClassifier& owner;
    int rate;
    double hop;
    WindowHandler onWindow;
    std::size_t pending = 0;
    long long index = 0;
  };
  std::mutex lock_;
};
