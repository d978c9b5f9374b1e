/*
 * Extra microphones are listed on the calling thread, opened one by one on a background task, then
 * installed on the main thread only if that start is still current. Each capture's sample callback
 * reaches extraArrived through link_ under its lock, and extraArrived buffers samples per device
 * id. takeExtraInbox later moves those buffers into mic_ at capSR_. Device-change notices are
 * coalesced by devicesTrigger into one micsChanged 1.5 s later, which either restarts the whole
 * microphone or rebuilds only the extras.
 */
#include "capture/ExtraMics.h"
#include "capture/RecorderMics.h"
#include "core/Log.h"
#include "core/Settings.h"

// The microphones recorded beside the main one: opened on the pool after
// each main-microphone installation, rebuilt when the device list or a
// default device changes, stopped with the main microphone. Generations
// keep a slow open from installing over a newer one.

ExtraMics::Live Recorder::liveDevices() { return ExtraMics::read(audioSystem_, lidIsClosed()); }

void Recorder::startExtraMics() {
  if (!micOn_ || pcmFD_ < 0) return;
  // g marks this start. A later stop or start bumps extraGen_, and the main-thread step then
  // discards these captures. For example, start A takes g=1, then a rebuild's stop makes it 2 and
  // its start makes it 3, so A's captures see 1 != 3 and are stopped.
  const int g = ++extraGen_;
  const ExtraMics::Live live = liveDevices();
  // Without defaults_, or without the key, every extra microphone counts as wanted.
  const bool allMics = !defaults_ || defaults_->boolForKey(QStringLiteral("allMics"), true);
  const std::vector<ExtraMics::Device> extras = ExtraMics::current(live, allMics);
  if (extras.empty()) return;
  Weak weak = life_;
  std::shared_ptr<Link> link = link_;
  AudioSystem* audio = &audioSystem_;
  std::shared_ptr<std::atomic<int>> stops = pendingStops_;
  std::shared_ptr<BuiltMics> built = builtMics_;
  auto onChange = [this, weak] {
    if (weak.lock()) devicesTrigger();
  };
  // The open counts in the shared pendingStops_ counter until the loop below has finished.
  ++*stops;
  Dispatch::background([this, weak, g, extras, audio, link, onChange, stops, built] {
    std::vector<std::weak_ptr<MicCapture>> opened;
    for (const ExtraMics::Device& d : extras) {
      // Once the recorder is gone, no more devices are opened; the ones already opened still go
      // through the main-thread step.
      if (weak.expired()) break;
      const std::uint32_t id = d.id;
      // Samples reach the recorder only through link->recorder, read under link->lock, so samples
      // arriving after the recorder detaches are dropped.
      auto deliver = [link, id](const float* samples, std::size_t frames) {
        std::lock_guard<std::mutex> guard(link->lock);
        if (link->recorder) link->recorder->extraArrived(id, samples, frames);
      };
      auto cap = std::make_shared<MicCapture>();
      cap->id = id;
      cap->unit = InputOnlyMic::start(*audio, d.uid, InputOnlyMic::preferredIOFrames, d.name, onChange, deliver);
      // The fallback start uses 1024 frames and marks the capture as engineKind.
      if (!cap->unit) {
        NSLog(QStringLiteral("Quillon: every mic: the input-only unit did not start on %1; using AVAudioEngine").arg(d.name));
        cap->engineKind = true;
        cap->unit = InputOnlyMic::start(*audio, d.uid, 1024, d.name, onChange, deliver, false);
      }
      if (!cap->unit) {
        NSLog(QStringLiteral("Quillon: every mic: %1 did not start (the sound server refused it)").arg(d.name));
        continue;
      }
      NSLog(QStringLiteral("Quillon: every mic: listening on ") + d.name);
      {
        // Registered in built before the main thread claims it, so something stopping the recorder
        // can reach it; claim then returns nothing for it.
        std::lock_guard<std::mutex> guard(built->lock);
        built->caps.push_back(cap);
      }
      opened.push_back(cap);
    }
    --*stops;
    Dispatch::toMain([this, weak, g, extras, stops, built, opened] {
      std::vector<std::shared_ptr<MicCapture>> caps;
      for (const auto& w : opened)
        if (auto cap = built->claim(w.lock())) caps.push_back(cap);
      // Captures claimed by a stale start, or arriving after the recording ended, are stopped on
      // the pool instead of installed.
      if (!weak.lock() || g != extraGen_ || !micOn_ || pcmFD_ < 0) {
        for (const auto& cap : caps) stopOnPool(cap, stops);
        return;
      }
      extraEngines_ = std::move(caps);
      // Captures open at preferredIOFrames and switch to relaxedIOFrames if the recorder is
      // relaxed when they are installed.
      if (relaxed_)
        for (const auto& cap : extraEngines_) cap->unit->setIOFrames(InputOnlyMic::relaxedIOFrames);
      const QString mainName = audioSystem_.describe(audioSystem_.defaultInput());
      std::map<QString, QString> names{{QStringLiteral("main"), mainName}};
      QStringList listed;
      for (const ExtraMics::Device& d : extras) {
        // Level names are "main" plus "mic-" and the device id, for example "mic-57".
        names[QStringLiteral("mic-") + QString::number(d.id)] = d.name;
        listed << d.name;
      }
      levels.setNames(names);
      {
        std::lock_guard<std::mutex> g(factsLock_);
        // Rebuilt from scratch under factsLock_ on each install.
        facts_.builtInExtras.clear();
        for (const ExtraMics::Device& d : extras)
          if (d.transport == ExtraMics::Transport::builtIn) facts_.builtInExtras.push_back(d.id);
      }
      NSLog(QStringLiteral("Quillon: every mic: %1 more microphone(s) beside %2: %3")
                .arg(extraEngines_.size())
                .arg(mainName, listed.join(QStringLiteral(", "))));
    });
  });
}

void Recorder::stopExtraMics() {
  ++extraGen_;
  // std::exchange leaves extraEngines_ empty before any stop is queued.
  for (const auto& cap : std::exchange(extraEngines_, {})) stopOnPool(cap, pendingStops_);
  {
    std::lock_guard<std::mutex> g(extraInbox_.lock);
    extraInbox_.samples.clear();
  }
  audio_.async([this] { mic_.clearExtras(); });
}

void Recorder::devicesTrigger() {
  // Notices arriving while a rebuild is pending collapse into it; micsChanged clears the flag.
  if (extraRebuildPending_) return;
  extraRebuildPending_ = true;
  Weak weak = life_;
  scheduler_.after(1.5, [this, weak] {
    if (weak.lock()) micsChanged();
  });
}

void Recorder::micsChanged() {
  extraRebuildPending_ = false;
  if (!micOn_ || pcmFD_ < 0) return;
  const std::optional<ExtraMics::Device> over = ExtraMics::mainInputOverride(liveDevices());
  const std::uint32_t id = over ? over->id : ExtraMics::noDevice;
  // mainMicOverride_ is what the last build chose. If the headset rule now picks a different
  // device, the whole microphone is rebuilt.
  if (id != mainMicOverride_.load()) {
    NSLog("Quillon: mic: the headset rule changed the main mic; rebuilding the mic");
    restartMic(scheduler_.clock().uptime());
    return;
  }
  // A microphone restart's own build starts fresh extra microphones.
  if (scheduler_.clock().uptime() - lastMicRestart_ < 2) return;
  NSLog("Quillon: every mic: the microphones changed; rebuilding the extra mics");
  stopExtraMics();
  startExtraMics();
}

void Recorder::extraArrived(std::uint32_t id, const float* samples, std::size_t count) {
  if (!micOn_ || pcmFD_ < 0) return;
  std::lock_guard<std::mutex> g(extraInbox_.lock);
  std::vector<float>& in = extraInbox_.samples[id];
  in.insert(in.end(), samples, samples + count);
  const std::size_t cap = micKeep();
  // With micKeep() at 48000, the buffer may grow past 96000 samples and is then cut back to its
  // newest 48000.
  if (in.size() > 2 * cap) in.erase(in.begin(), in.end() - static_cast<long>(cap));
}

void Recorder::takeExtraInbox() {
  std::map<std::uint32_t, std::vector<float>> taken;
  {
    std::lock_guard<std::mutex> g(extraInbox_.lock);
    // Swapping under the lock keeps it held briefly; appendExtra runs outside it.
    taken.swap(extraInbox_.samples);
  }
  for (const auto& [id, samples] : taken)
    if (!samples.empty()) mic_.appendExtra(id, samples.data(), samples.size(), capSR_);
}

// The main microphone: the device recorded in place of the default input,
// decided on the build's thread (the device list may be slow to read).
std::optional<QString> Recorder::mainDeviceForBuild() {
  const ExtraMics::Live live = liveDevices();
  const std::optional<ExtraMics::Device> over = ExtraMics::mainInputOverride(live);
  // Kept for micsChanged to compare against.
  mainMicOverride_ = over ? over->id : ExtraMics::noDevice;
  {
    std::lock_guard<std::mutex> g(factsLock_);
    facts_.defaultInput = live.defaultInput;
    facts_.mainBuiltIn = ExtraMics::mainMicIsBuiltIn(live, mainMicOverride_);
    // If no listed device matches, mainName stays empty.
    const std::uint32_t main = over ? over->id : live.defaultInput;
    facts_.mainName.clear();
    for (const ExtraMics::Device& d : live.devices)
      if (d.id == main) facts_.mainName = d.name;
  }
  // With no override, the build records the default input.
  if (!over) return std::nullopt;
  for (const ExtraMics::Device& d : live.devices)
    if (d.id == live.defaultInput && ExtraMics::isHeadset(d))
      NSLog(QStringLiteral("Quillon: mic: %1 is a headset; recording %2 so it stays in music mode").arg(d.name, over->name));
  return over->uid;
}
