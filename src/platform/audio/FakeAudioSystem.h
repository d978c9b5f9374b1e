#pragma once
#include "platform/audio/AudioSystem.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

// A sound server for tests. Each opened source plays its sample buffer (or
// silence when it has none) at real time in fragments from its own thread,
// like a server's capture thread. Tests can end a stream or change defaults.
class FakeAudioSystem final : public AudioSystem {
 public:
  struct Source {
    AudioDevice device;
    std::vector<float> samples;  // interleaved; played once, then silence
    bool loop = false;           // play the samples over and over instead
    bool holes = false;          // every second fragment is a hole (lost on the server's side)
  };

  FakeAudioSystem() = default;
  ~FakeAudioSystem() override {
    std::vector<std::shared_ptr<Stream>> streams;
    {
      std::lock_guard<std::mutex> g(lock_);
      for (auto& [id, s] : streams_) streams.push_back(s);
    }
    for (auto& s : streams) s->halt();
  }

  bool up = true;
  QString input = QStringLiteral("fake-mic");
  QString output = QStringLiteral("fake-sink");
  QString outputMonitor = QStringLiteral("fake-sink.monitor");
  std::vector<AudioClient> clientList;
  bool clientsReadable = true;
  int opens = 0;  // how many streams were opened
  // Above 0: streams deliver at most this many frames at a time, as a server
  // that hands out small pieces whatever the fragment asked for.
  int maxFragmentFrames = 0;

  void addSource(const QString& name, std::vector<float> samples = {}, bool monitor = false, bool loop = false,
                 bool holes = false) {
    std::lock_guard<std::mutex> g(lock_);
    Source s;
    s.device.name = name;
    s.device.description = name;
    s.device.index = static_cast<std::uint32_t>(sources_.size() + 1);
    s.device.monitor = monitor;
    s.samples = std::move(samples);
    s.loop = loop;
    s.holes = holes;
    sources_[name] = std::move(s);
  }

  // A source with the device's own properties (bus, form factor, …); its
  // index is given by the fake.
  void addDevice(AudioDevice device, std::vector<float> samples = {}, bool loop = false) {
    const QString name = device.name;
    addSource(name, std::move(samples), device.monitor, loop);
    std::lock_guard<std::mutex> g(lock_);
    device.index = sources_[name].device.index;
    sources_[name].device = std::move(device);
  }

  // The source goes away: its streams end and the change is announced.
  void removeSource(const QString& name) {
    std::vector<std::shared_ptr<Stream>> ended;
    std::uint32_t index = 0;
    {
      std::lock_guard<std::mutex> g(lock_);
      auto it = sources_.find(name);
      if (it != sources_.end()) index = it->second.device.index;
      sources_.erase(name);
      for (auto& [id, s] : streams_)
        if (s->source == name) ended.push_back(s);
    }
    for (auto& s : ended) s->end(QStringLiteral("the device went away"));
    announce(AudioChange::sourceRemoved, index);
  }

  void announce(AudioChange change, std::uint32_t index = 0) {
    ChangeHandler h;
    {
      std::lock_guard<std::mutex> g(lock_);
      h = handler_;
    }
    if (h) h(change, index);
  }

  // Plays `samples` on the source's open streams once what they play now is
  // done, so a test can speak when the listener is ready; false when none is open.
  bool play(const QString& name, const std::vector<float>& samples) {
    std::lock_guard<std::mutex> g(lock_);
    bool any = false;
    for (auto& [id, s] : streams_)
      if (s->source == name) {
        s->queue(samples);
        any = true;
      }
    return any;
  }

  // Streams opened and not yet closed (an ended stream counts until it is stopped).
  int openStreams() const {
    std::lock_guard<std::mutex> g(lock_);
    return static_cast<int>(streams_.size());
  }

  bool available() const override { return up; }
  std::vector<AudioDevice> sources() override {
    std::lock_guard<std::mutex> g(lock_);
    std::vector<AudioDevice> out;
    for (auto& [name, s] : sources_) out.push_back(s.device);
    return out;
  }
  QString defaultInput() override { return input; }
  QString defaultOutput() override { return output; }
  QString defaultOutputMonitor() override { return outputMonitor; }
  std::optional<std::vector<AudioClient>> clients() override {
    if (!clientsReadable) return std::nullopt;
    return clientList;
  }
  void setChangeHandler(ChangeHandler handler) override {
    std::lock_guard<std::mutex> g(lock_);
    handler_ = std::move(handler);
  }

  std::unique_ptr<AudioInput> openInput(const QString& source, const AudioStreamSpec& spec, Deliver deliver,
                                        Ended ended, QString* error) override {
    std::lock_guard<std::mutex> g(lock_);
    const QString name = source.isEmpty() ? input : source;
    auto it = sources_.find(name);
    if (!up || it == sources_.end()) {
      if (error) *error = QStringLiteral("no such source");
      return nullptr;
    }
    ++opens;
    auto stream = std::make_shared<Stream>();
    stream->source = name;
    stream->deliver = std::move(deliver);
    stream->ended = std::move(ended);
    AudioStreamSpec delivered = spec;
    if (maxFragmentFrames > 0) delivered.fragmentFrames = std::min(spec.fragmentFrames, maxFragmentFrames);
    stream->start(it->second, delivered);
    const int id = ++nextId_;
    streams_[id] = stream;
    return std::make_unique<Handle>(this, id, stream);
  }

 private:
  struct Stream {
    QString source;
    Deliver deliver;
    Ended ended;
    std::mutex callLock;  // held during a delivery, so halt() waits for it
    std::atomic<bool> running{false};
    std::thread thread;
    std::mutex queueLock;
    std::vector<float> queued;  // played after the current samples

    void queue(const std::vector<float>& more) {
      std::lock_guard<std::mutex> g(queueLock);
      queued.insert(queued.end(), more.begin(), more.end());
    }

    void start(const Source& src, const AudioStreamSpec& spec) {
      running = true;
      thread = std::thread([this, samples = src.samples, loop = src.loop, holes = src.holes, spec]() mutable {
        const std::size_t chunk = static_cast<std::size_t>(spec.fragmentFrames) * spec.channels;
        std::vector<float> buf(chunk);
        std::size_t pos = 0;
        auto next = std::chrono::steady_clock::now();
        bool hole = false;
        const auto step = std::chrono::microseconds(static_cast<long long>(spec.fragmentFrames) * 1000000 / spec.rate);
        while (running) {
          next += step;
          std::this_thread::sleep_until(next);
          if (!loop && pos >= samples.size()) {
            std::lock_guard<std::mutex> g(queueLock);
            if (!queued.empty()) {
              samples = std::move(queued);
              queued.clear();
              pos = 0;
            }
          }
          for (std::size_t i = 0; i < chunk;) {
            if (loop && !samples.empty() && pos >= samples.size()) pos = 0;
            if (pos >= samples.size()) {
              std::fill(buf.begin() + static_cast<long>(i), buf.end(), 0.0f);
              break;
            }
            const std::size_t n = std::min(chunk - i, samples.size() - pos);
            std::copy_n(samples.begin() + static_cast<long>(pos), n, buf.begin() + static_cast<long>(i));
            i += n;
            pos += n;
          }
          hole = holes && !hole;
          std::lock_guard<std::mutex> g(callLock);
          if (running && deliver) deliver(hole ? nullptr : buf.data(), buf.size());
        }
      });
    }
    void end(const QString& reason) {
      bool was = false;
      {
        std::lock_guard<std::mutex> g(callLock);
        was = running.exchange(false);
      }
      if (was && ended) ended(reason);
    }
    void halt() {
      {
        std::lock_guard<std::mutex> g(callLock);
        running = false;
      }
      std::lock_guard<std::mutex> g(joinLock);
      if (thread.joinable() && thread.get_id() != std::this_thread::get_id()) thread.join();
    }
    std::mutex joinLock;
  };

  struct Handle final : AudioInput {
    Handle(FakeAudioSystem* o, int i, std::shared_ptr<Stream> s) : owner(o), id(i), stream(std::move(s)) {}
    ~Handle() override { stop(); }
    void stop() override {
      if (!stream) return;
      stream->halt();
      std::lock_guard<std::mutex> g(owner->lock_);
      owner->streams_.erase(id);
      stream.reset();
    }
    FakeAudioSystem* owner;
    int id;
    std::shared_ptr<Stream> stream;
  };

  mutable std::mutex lock_;
  std::map<QString, Source> sources_;
  std::map<int, std::shared_ptr<Stream>> streams_;
  ChangeHandler handler_;
  int nextId_ = 0;
};
