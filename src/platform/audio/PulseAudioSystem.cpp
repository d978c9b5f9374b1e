#include "platform/audio/PulseAudioSystem.h"

#include <pulse/pulseaudio.h>
#include <pulse/rtclock.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <mutex>

namespace {
double monotonicSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

QString prop(const pa_proplist* p, const char* key) {
  const char* v = p ? pa_proplist_gets(p, key) : nullptr;
  return v ? QString::fromUtf8(v) : QString();
}
}  // namespace

struct PulseAudioSystem::Impl {
  // No caller waits on the server longer than this, so a server that stops
  // answering (stopped, hung) never holds the main thread.
  static constexpr double requestLimit = 1.5;
  static constexpr double connectLimit = 2.0;

  pa_threaded_mainloop* loop = nullptr;
  pa_context* ctx = nullptr;
  QByteArray clientName;
  double lastAttempt = -1e9;
  // After a request ran out of time, requests fail at once until then; the
  // pause doubles while the server stays silent.
  double quietUntil = 0;
  double quietPause = 0;
  std::mutex handlerLock;
  ChangeHandler handler;

  // The clients list as last read, kept while the server's stream and client
  // events say nothing changed: the audio scene asks for it every second,
  // and each reading costs two round trips through the server. Read afresh
  // at least every clientsRefresh seconds all the same. Loop's lock held.
  static constexpr double clientsRefresh = 10.0;
  std::optional<std::vector<AudioClient>> clientsKept;
  std::uint64_t streamEvents = 0;    // every stream or client event counts one
  std::uint64_t clientsKeptAt = 0;   // the count when the kept list was read
  double clientsReadAt = 0;
  bool streamsWatched = false;       // this connection's subscription is confirmed

  // With the loop's lock held: a ready context, connecting anew when the
  // server went away (a restart of PulseAudio or PipeWire) or was not there
  // yet. Attempts are at least two seconds apart. Never from the loop's own
  // thread.
  bool ensureLocked();
  void announce(AudioChange change, std::uint32_t index) {
    std::lock_guard<std::mutex> guard(handlerLock);
    if (handler) handler(change, index);
  }

  // Holds the loop's lock unless we already are the loop's thread (a
  // callback), where taking it again would deadlock.
  struct Guard {
    explicit Guard(pa_threaded_mainloop* l) : loop(l), owned(!pa_threaded_mainloop_in_thread(l)) {
      if (owned) pa_threaded_mainloop_lock(loop);
    }
    ~Guard() {
      if (owned) pa_threaded_mainloop_unlock(loop);
    }
    pa_threaded_mainloop* loop;
    bool owned;
  };

  // Waits (lock held) until done() holds or `limit` seconds passed; the
  // callbacks signal. True when done.
  template <typename Done>
  bool waitFor(Done done, double limit) {
    struct Deadline {
      pa_threaded_mainloop* loop;
      bool passed = false;
    } deadline{loop};
    pa_time_event* timer = pa_context_rttime_new(
        ctx, pa_rtclock_now() + static_cast<pa_usec_t>(limit * PA_USEC_PER_SEC),
        [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* u) {
          auto* d = static_cast<Deadline*>(u);
          d->passed = true;
          pa_threaded_mainloop_signal(d->loop, 0);
        },
        &deadline);
    while (!done() && !deadline.passed) pa_threaded_mainloop_wait(loop);
    if (timer) pa_threaded_mainloop_get_api(loop)->time_free(timer);
    return done();
  }

  // Waits (lock held) until the operation finishes; false when it did not
  // within the limit (it is cancelled, and the server counts as silent).
  bool finish(pa_operation* op) {
    if (!op) return false;
    const bool done = waitFor([op] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; }, requestLimit);
    if (!done) pa_operation_cancel(op);
    pa_operation_unref(op);
    if (done) quietPause = 0;
    else noteSilent();
    return done;
  }
  void noteSilent() {
    clientsKept.reset();
    quietPause = quietPause > 0 ? std::min(quietPause * 2, 30.0) : 4.0;
    quietUntil = monotonicSeconds() + quietPause;
  }

  struct ServerInfo {
    QString defaultSink, defaultSource;
  };
  // What ties a source to an output of the same device.
  struct DeviceKey {
    std::uint32_t card = PA_INVALID_INDEX;
    QString deviceString;
    bool matches(const DeviceKey& o) const {
      return (card != PA_INVALID_INDEX && card == o.card) || (!deviceString.isEmpty() && deviceString == o.deviceString);
    }
  };

  // Sets each microphone's output: a sink on the same card or with the same
  // device string. Called with the loop locked.
  void matchOutputs(std::vector<AudioDevice>& sources, const std::vector<DeviceKey>& keys) {
    struct Ctx {
      Impl* self;
      std::vector<std::pair<QString, DeviceKey>> sinks;
    } c{this, {}};
    if (!finish(pa_context_get_sink_info_list(
            ctx,
            [](pa_context*, const pa_sink_info* i, int eol, void* u) {
              auto* c = static_cast<Ctx*>(u);
              if (eol || !i) {
                pa_threaded_mainloop_signal(c->self->loop, 0);
                return;
              }
              c->sinks.push_back({QString::fromUtf8(i->name), {i->card, prop(i->proplist, PA_PROP_DEVICE_STRING)}});
            },
            &c)))
      return;
    for (std::size_t k = 0; k < sources.size() && k < keys.size(); ++k) {
      if (sources[k].monitor) continue;
      for (const auto& [name, key] : c.sinks)
        if (keys[k].matches(key)) {
          sources[k].outputSink = name;
          break;
        }
    }
  }

  std::optional<ServerInfo> server() {
    if (!loop) return std::nullopt;
    Guard g(loop);
    if (!g.owned || !ensureLocked()) return std::nullopt;
    struct Ctx {
      Impl* self;
      std::optional<ServerInfo> info;
    } c{this, std::nullopt};
    if (!finish(pa_context_get_server_info(
            ctx,
            [](pa_context*, const pa_server_info* i, void* u) {
              auto* c = static_cast<Ctx*>(u);
              if (i)
                c->info = ServerInfo{QString::fromUtf8(i->default_sink_name ? i->default_sink_name : ""),
                                     QString::fromUtf8(i->default_source_name ? i->default_source_name : "")};
              pa_threaded_mainloop_signal(c->self->loop, 0);
            },
            &c)))
      return std::nullopt;
    return c.info;
  }
};

namespace {

class PulseInput final : public AudioInput {
 public:
  PulseInput(std::shared_ptr<PulseAudioSystem::Impl> sys, AudioSystem::Deliver deliver, AudioSystem::Ended ended)
      : sys_(std::move(sys)), deliver_(std::move(deliver)), ended_(std::move(ended)) {}
  ~PulseInput() override { stop(); }

  bool open(const QString& source, const AudioStreamSpec& spec, QString* error) {
    PulseAudioSystem::Impl::Guard g(sys_->loop);
    if (!sys_->ensureLocked()) {
      if (error) *error = QString::fromLatin1(AudioSystem::kNoServer);
      return false;
    }
    pa_sample_spec ss{PA_SAMPLE_FLOAT32LE, static_cast<uint32_t>(spec.rate), static_cast<uint8_t>(spec.channels)};
    pa_channel_map map;
    pa_channel_map_init_extend(&map, ss.channels, PA_CHANNEL_MAP_DEFAULT);
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "production");
    stream_ = pa_stream_new_with_proplist(sys_->ctx, "Quillon capture", &ss, &map, props);
    pa_proplist_free(props);
    if (!stream_) {
      if (error) *error = QStringLiteral("could not make a stream");
      return false;
    }
    pa_stream_set_state_callback(stream_, &PulseInput::onState, this);
    pa_stream_set_read_callback(stream_, &PulseInput::onRead, this);
    pa_buffer_attr attr;
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = attr.prebuf = attr.minreq = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(spec.fragmentFrames * spec.channels * sizeof(float));
    const QByteArray dev = source.toUtf8();
    // Never moved: when its device goes, the server would move the stream to
    // the default source (a monitor onto a microphone); it ends instead and
    // the owner opens what it wants.
    if (pa_stream_connect_record(stream_, source.isEmpty() ? nullptr : dev.constData(), &attr,
                                 static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE)) < 0) {
      if (error) *error = QString::fromUtf8(pa_strerror(pa_context_errno(sys_->ctx)));
      release();
      return false;
    }
    pa_stream* stream = stream_;
    sys_->waitFor([stream] { return pa_stream_get_state(stream) != PA_STREAM_CREATING; },
                  PulseAudioSystem::Impl::requestLimit);
    const pa_stream_state_t st = pa_stream_get_state(stream_);
    if (st != PA_STREAM_READY) {
      if (error)
        *error = st == PA_STREAM_CREATING ? QString::fromLatin1(AudioSystem::kServerSilent)
                                          : QString::fromUtf8(pa_strerror(pa_context_errno(sys_->ctx)));
      if (st == PA_STREAM_CREATING) sys_->noteSilent();
      release();
      return false;
    }
    open_ = true;
    channels_ = spec.channels;
    return true;
  }

  // Never waits for the server's answer, so a silent server holds no one.
  void setFragmentFrames(int frames) override {
    PulseAudioSystem::Impl::Guard g(sys_->loop);
    if (!stream_ || !open_ || frames < 1) return;
    pa_buffer_attr attr;
    attr.maxlength = attr.tlength = attr.prebuf = attr.minreq = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(frames * channels_ * static_cast<int>(sizeof(float)));
    if (pa_operation* op = pa_stream_set_buffer_attr(stream_, &attr, nullptr, nullptr)) pa_operation_unref(op);
  }

  void stop() override {
    if (!stream_) return;
    PulseAudioSystem::Impl::Guard g(sys_->loop);
    open_ = false;
    release();
  }

 private:
  void release() {
    if (!stream_) return;
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream_))) pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
  }

  static void onState(pa_stream* s, void* u) {
    auto* self = static_cast<PulseInput*>(u);
    const pa_stream_state_t st = pa_stream_get_state(s);
    if ((st == PA_STREAM_FAILED || st == PA_STREAM_TERMINATED) && self->open_) {
      self->open_ = false;
      if (self->ended_) self->ended_(QStringLiteral("the device went away"));
    }
    pa_threaded_mainloop_signal(self->sys_->loop, 0);
  }

  // Every library call checks for a fork with a system call, so the buffer
  // is read by peeking until it is empty rather than asking its size first.
  static void onRead(pa_stream* s, size_t, void* u) {
    auto* self = static_cast<PulseInput*>(u);
    for (;;) {
      const void* data = nullptr;
      size_t bytes = 0;
      if (pa_stream_peek(s, &data, &bytes) < 0) {
        if (self->deliver_) self->deliver_(nullptr, 0);
        return;
      }
      if (bytes == 0) break;
      if (self->open_ && self->deliver_) self->deliver_(static_cast<const float*>(data), bytes / sizeof(float));
      pa_stream_drop(s);
    }
  }

  std::shared_ptr<PulseAudioSystem::Impl> sys_;
  AudioSystem::Deliver deliver_;
  AudioSystem::Ended ended_;
  pa_stream* stream_ = nullptr;
  bool open_ = false;
  int channels_ = 1;
};
}  // namespace

namespace {
void onEvent(pa_context*, pa_subscription_event_type_t t, uint32_t index, void* u) {
  auto* self = static_cast<PulseAudioSystem::Impl*>(u);
  const int facility = t & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
  const int type = t & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
  if (facility == PA_SUBSCRIPTION_EVENT_SINK_INPUT || facility == PA_SUBSCRIPTION_EVENT_SOURCE_OUTPUT ||
      facility == PA_SUBSCRIPTION_EVENT_CLIENT) {
    ++self->streamEvents;
    return;
  }
  std::optional<AudioChange> change;
  if (facility == PA_SUBSCRIPTION_EVENT_SOURCE)
    change = type == PA_SUBSCRIPTION_EVENT_NEW      ? AudioChange::sourceAdded
             : type == PA_SUBSCRIPTION_EVENT_REMOVE ? AudioChange::sourceRemoved
                                                    : AudioChange::sourceChanged;
  else if (facility == PA_SUBSCRIPTION_EVENT_SINK && type != PA_SUBSCRIPTION_EVENT_CHANGE)
    change = type == PA_SUBSCRIPTION_EVENT_NEW ? AudioChange::sinkAdded : AudioChange::sinkRemoved;
  else if (facility == PA_SUBSCRIPTION_EVENT_SERVER)
    change = AudioChange::defaultsChanged;
  if (change) self->announce(*change, index);
}
}  // namespace

bool PulseAudioSystem::Impl::ensureLocked() {
  const bool ready = ctx && pa_context_get_state(ctx) == PA_CONTEXT_READY;
  if (pa_threaded_mainloop_in_thread(loop)) return ready;
  const double now = monotonicSeconds();
  if (now < quietUntil) return false;  // the server just let a request run out: no one waits on it
  if (ready) return true;
  if (now - lastAttempt < 2.0) return false;
  lastAttempt = now;
  if (ctx) {
    pa_context_set_state_callback(ctx, nullptr, nullptr);
    pa_context_set_subscribe_callback(ctx, nullptr, nullptr);
    pa_context_disconnect(ctx);
    pa_context_unref(ctx);
    ctx = nullptr;
  }
  pa_proplist* props = pa_proplist_new();
  pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, clientName.constData());
  pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "io.quillon.Quillon");
  ctx = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop), clientName.constData(), props);
  pa_proplist_free(props);
  if (!ctx) return false;
  pa_context_set_state_callback(
      ctx, [](pa_context*, void* u) { pa_threaded_mainloop_signal(static_cast<Impl*>(u)->loop, 0); }, this);
  if (pa_context_connect(ctx, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return false;
  pa_context* c = ctx;
  const bool settled = waitFor(
      [c] {
        const pa_context_state_t st = pa_context_get_state(c);
        return st == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(st);
      },
      connectLimit);
  if (!settled) noteSilent();  // it accepts and never answers
  if (pa_context_get_state(ctx) != PA_CONTEXT_READY) return false;
  quietPause = 0;
  clientsKept.reset();
  streamsWatched = false;
  pa_context_set_subscribe_callback(ctx, &onEvent, this);
  pa_operation* op = pa_context_subscribe(
      ctx,
      static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SINK |
                                          PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_SINK_INPUT |
                                          PA_SUBSCRIPTION_MASK_SOURCE_OUTPUT | PA_SUBSCRIPTION_MASK_CLIENT),
      [](pa_context* c, int success, void* u) {
        auto* self = static_cast<Impl*>(u);
        if (c == self->ctx) self->streamsWatched = success != 0;
      },
      this);
  if (op) pa_operation_unref(op);
  // Every connection finds devices new to us: the first may come long after
  // we started (the server started after us), a later one follows a restart.
  pa_mainloop_api_once(
      pa_threaded_mainloop_get_api(loop),
      [](pa_mainloop_api*, void* u) {
        auto* self = static_cast<Impl*>(u);
        self->announce(AudioChange::sourceAdded, PA_INVALID_INDEX);
        self->announce(AudioChange::defaultsChanged, PA_INVALID_INDEX);
      },
      this);
  return true;
}

PulseAudioSystem::PulseAudioSystem(const QString& clientName) : d_(std::make_shared<Impl>()) {
  d_->clientName = clientName.toUtf8();
  d_->loop = pa_threaded_mainloop_new();
  if (!d_->loop) return;
  pa_threaded_mainloop_set_name(d_->loop, "Quillon audio");
  if (pa_threaded_mainloop_start(d_->loop) < 0) {
    pa_threaded_mainloop_free(d_->loop);
    d_->loop = nullptr;
    return;
  }
  Impl::Guard g(d_->loop);
  d_->ensureLocked();
}

PulseAudioSystem::~PulseAudioSystem() {
  {
    std::lock_guard<std::mutex> guard(d_->handlerLock);
    d_->handler = nullptr;
  }
  if (!d_->loop) return;
  pa_threaded_mainloop_stop(d_->loop);
  if (d_->ctx) {
    pa_context_disconnect(d_->ctx);
    pa_context_unref(d_->ctx);
  }
  pa_threaded_mainloop_free(d_->loop);
}

bool PulseAudioSystem::available() const {
  if (!d_->loop) return false;
  Impl::Guard g(d_->loop);
  return g.owned && d_->ensureLocked();
}

std::vector<AudioDevice> PulseAudioSystem::sources() {
  std::vector<AudioDevice> out;
  if (!d_->loop) return out;
  Impl::Guard g(d_->loop);
  if (!g.owned || !d_->ensureLocked()) return out;
  struct Ctx {
    Impl* self;
    std::vector<AudioDevice>* out;
    std::vector<Impl::DeviceKey> keys;
  } c{d_.get(), &out, {}};
  const bool done = d_->finish(pa_context_get_source_info_list(
      d_->ctx,
      [](pa_context*, const pa_source_info* i, int eol, void* u) {
        auto* c = static_cast<Ctx*>(u);
        if (eol || !i) {
          pa_threaded_mainloop_signal(c->self->loop, 0);
          return;
        }
        AudioDevice d;
        d.name = QString::fromUtf8(i->name);
        d.description = QString::fromUtf8(i->description ? i->description : "");
        d.bus = prop(i->proplist, PA_PROP_DEVICE_BUS);
        d.formFactor = prop(i->proplist, PA_PROP_DEVICE_FORM_FACTOR);
        if (i->active_port && i->active_port->name) d.activePort = QString::fromUtf8(i->active_port->name);
        d.index = i->index;
        d.monitor = i->monitor_of_sink != PA_INVALID_INDEX;
        c->out->push_back(d);
        c->keys.push_back({i->card, prop(i->proplist, PA_PROP_DEVICE_STRING)});
      },
      &c));
  if (!done) out.clear();
  if (!out.empty()) d_->matchOutputs(out, c.keys);
  return out;
}

QString PulseAudioSystem::defaultInput() {
  const auto info = d_->server();
  if (!info || info->defaultSource.endsWith(QStringLiteral(".monitor"))) return {};
  return info->defaultSource;
}

QString PulseAudioSystem::defaultOutput() {
  const auto info = d_->server();
  return info ? info->defaultSink : QString();
}

QString PulseAudioSystem::defaultOutputMonitor() {
  const QString sink = defaultOutput();
  if (sink.isEmpty()) return {};
  Impl::Guard g(d_->loop);
  if (!g.owned || !d_->ensureLocked()) return {};
  struct Ctx {
    Impl* self;
    QString monitor;
  } c{d_.get(), {}};
  const QByteArray name = sink.toUtf8();
  if (!d_->finish(pa_context_get_sink_info_by_name(
      d_->ctx, name.constData(),
      [](pa_context*, const pa_sink_info* i, int eol, void* u) {
        auto* c = static_cast<Ctx*>(u);
        if (!eol && i && i->monitor_source_name) c->monitor = QString::fromUtf8(i->monitor_source_name);
        if (eol || !i) pa_threaded_mainloop_signal(c->self->loop, 0);
      },
      &c)))
    return {};
  return c.monitor;
}

std::unique_ptr<AudioInput> PulseAudioSystem::openInput(const QString& source, const AudioStreamSpec& spec,
                                                        Deliver deliver, Ended ended, QString* error) {
  if (!d_->loop) {
    if (error) *error = QString::fromLatin1(kNoServer);
    return nullptr;
  }
  if (pa_threaded_mainloop_in_thread(d_->loop)) {
    if (error) *error = QStringLiteral("opened from the capture thread");
    return nullptr;
  }
  auto in = std::make_unique<PulseInput>(d_, std::move(deliver), std::move(ended));
  if (!in->open(source, spec, error)) return nullptr;
  return in;
}

std::optional<std::vector<AudioClient>> PulseAudioSystem::clients() {
  if (!d_->loop) return std::nullopt;
  Impl::Guard g(d_->loop);
  if (!g.owned || !d_->ensureLocked()) return std::nullopt;
  const double now = monotonicSeconds();
  if (d_->clientsKept && d_->streamsWatched && d_->clientsKeptAt == d_->streamEvents &&
      now - d_->clientsReadAt < Impl::clientsRefresh)
    return d_->clientsKept;
  // An event that comes while the lists are read makes the next call read again.
  const std::uint64_t events = d_->streamEvents;
  // One entry per client (process), in the order its first stream appears.
  struct Ctx {
    Impl* self;
    std::vector<AudioClient> out;
    std::map<uint32_t, std::size_t> byClient;
    void add(uint32_t client, const pa_proplist* p, bool input, bool output) {
      auto it = byClient.find(client);
      if (client == PA_INVALID_INDEX || it == byClient.end()) {
        AudioClient c;
        c.binary = prop(p, PA_PROP_APPLICATION_PROCESS_BINARY);
        c.name = prop(p, PA_PROP_APPLICATION_NAME);
        c.appId = prop(p, PA_PROP_APPLICATION_ID);
        c.processId = prop(p, PA_PROP_APPLICATION_PROCESS_ID);
        out.push_back(c);
        if (client != PA_INVALID_INDEX) it = byClient.emplace(client, out.size() - 1).first;
        else {
          out.back().input = input;
          out.back().output = output;
          return;
        }
      }
      out[it->second].input = out[it->second].input || input;
      out[it->second].output = out[it->second].output || output;
    }
  } c{d_.get(), {}, {}};
  if (!d_->finish(pa_context_get_source_output_info_list(
      d_->ctx,
      [](pa_context*, const pa_source_output_info* i, int eol, void* u) {
        auto* c = static_cast<Ctx*>(u);
        if (eol || !i) {
          pa_threaded_mainloop_signal(c->self->loop, 0);
          return;
        }
        // Level meters (peak detection) are not listeners.
        if (prop(i->proplist, PA_PROP_MEDIA_ROLE) == QLatin1String("abstract") ||
            (i->resample_method && QString::fromUtf8(i->resample_method) == QLatin1String("peaks")))
          return;
        c->add(i->client, i->proplist, !i->corked, false);
      },
      &c)))
    return std::nullopt;
  if (!d_->finish(pa_context_get_sink_input_info_list(
      d_->ctx,
      [](pa_context*, const pa_sink_input_info* i, int eol, void* u) {
        auto* c = static_cast<Ctx*>(u);
        if (eol || !i) {
          pa_threaded_mainloop_signal(c->self->loop, 0);
          return;
        }
        c->add(i->client, i->proplist, false, !i->corked);
      },
      &c)))
    return std::nullopt;
  d_->clientsKept = c.out;
  d_->clientsKeptAt = events;
  d_->clientsReadAt = now;
  return c.out;
}

void PulseAudioSystem::setChangeHandler(ChangeHandler handler) {
  std::lock_guard<std::mutex> guard(d_->handlerLock);
  d_->handler = std::move(handler);
}
