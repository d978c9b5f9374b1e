/*
 * Applies the microphone rules to plain Device records built from the sound server's sources, then
 * to a live snapshot of those sources. Name tests lower-case the device name and look for
 * substrings from fixed word lists, each built once. A caller reads a Live snapshot, takes the
 * override (if any) as the main microphone, and takes the extras recorded beside it. The extras
 * always exclude whichever device is main.
 */
#include "capture/ExtraMics.h"

#include <algorithm>

namespace ExtraMics {
namespace {
const std::vector<QString>& headsetWords() {
  static const std::vector<QString> words{QStringLiteral("airpods"), QStringLiteral("beats"), QStringLiteral("buds"),
                                          QStringLiteral("headphone"), QStringLiteral("headset")};
  return words;
}

const std::vector<QString>& micWords() {
  // Built once from the wearable names plus "mic". A Bluetooth source needs one of these words in
  // its name to count as a microphone.
  static const std::vector<QString> words = [] {
    std::vector<QString> w = wearableMicNames();
    w.push_back(QStringLiteral("mic"));
    return w;
  }();
  return words;
}

bool nameHas(const Device& d, const std::vector<QString>& words) {
  const QString lower = d.name.toLower();
  // This is a substring test, so "mic" also matches a name containing "microphone".
  return std::any_of(words.begin(), words.end(), [&](const QString& w) { return lower.contains(w); });
}

bool isDefaultOutput(const Device& d, const QString& defaultOutput) {
  // An empty sink never matches, even when the default output is empty too.
  return !d.outputSink.isEmpty() && d.outputSink == defaultOutput;
}

// A Bluetooth device that is a microphone and not what plays the sound.
bool bluetoothMic(const Device& d, const QString& defaultOutput) {
  // All four conditions must hold, so a headset word in the name excludes the device even if the
  // name also contains a mic word.
  return bluetoothGroup(d.transport) && !isDefaultOutput(d, defaultOutput) && !nameHas(d, headsetWords()) &&
         nameHas(d, micWords());
}

const Device* find(const std::vector<Device>& devices, std::uint32_t id) {
  for (const Device& d : devices)
    if (d.id == id) return &d;
  return nullptr;
}
}  // namespace

const std::vector<QString>& wearableMicNames() {
  static const std::vector<QString> names{QStringLiteral("dji"), QStringLiteral("wireless go"),
                                          QStringLiteral("hollyland"), QStringLiteral("lark"),
                                          QStringLiteral("movemic")};
  return names;
}

Transport transportOf(const AudioDevice& s) {
  // The order matters: a monitor is virtual whatever its bus, and an internal form factor or port
  // wins over the bus.
  if (s.monitor) return Transport::virtualDevice;
  if (s.formFactor == QLatin1String("internal") || s.activePort.contains(QLatin1String("internal-mic")))
    return Transport::builtIn;
  if (s.bus == QLatin1String("usb")) return Transport::usb;
  if (s.bus == QLatin1String("pci")) return Transport::pci;
  if (s.bus == QLatin1String("firewire")) return Transport::firewire;
  if (s.bus == QLatin1String("bluetooth")) return Transport::bluetooth;
  // An unrecognised or empty bus counts as virtual, so such a source is never wired or built in.
  return Transport::virtualDevice;
}

Device deviceOf(const AudioDevice& s) {
  Device d;
  d.id = s.index;
  d.uid = s.name;
  // The description is shown when present; otherwise the source name is used.
  d.name = s.description.isEmpty() ? s.name : s.description;
  d.transport = transportOf(s);
  d.outputSink = s.outputSink;
  d.hasOutput = !s.outputSink.isEmpty();
  return d;
}

bool wired(Transport t) {
  return t == Transport::usb || t == Transport::thunderbolt || t == Transport::pci || t == Transport::firewire;
}

bool bluetoothGroup(Transport t) { return t == Transport::bluetooth || t == Transport::bluetoothLE; }

bool eligible(const Device& d, std::uint32_t defaultInput, const QString& defaultOutput) {
  // The default input itself is never eligible.
  if (d.id == defaultInput) return false;
  if (d.transport == Transport::builtIn || wired(d.transport)) return true;
  return bluetoothMic(d, defaultOutput);
}

bool isHeadset(const Device& d) {
  // Only Bluetooth devices qualify, and a wearable-mic name rules a device out even if it has an
  // output.
  if (!bluetoothGroup(d.transport) || nameHas(d, wearableMicNames())) return false;
  return d.hasOutput || nameHas(d, headsetWords());
}

std::optional<Device> mainInputOverride(const std::vector<Device>& devices, std::uint32_t defaultInput,
                                        const QString& defaultOutput, bool lidClosed) {
  const Device* in = find(devices, defaultInput);
  if (!in) return std::nullopt;
  const bool builtIn = in->transport == Transport::builtIn;
  // With the lid open, or the lid closed over a default that is not built in, only a headset
  // default can be overridden. A lid closed over a headset falls through to the outside-microphone
  // search below.
  if (!lidClosed || !builtIn) {
    if (!isHeadset(*in)) return std::nullopt;
    if (!lidClosed) {
      // With the lid open over a headset, the first built-in source in list order becomes the main
      // input; if none is listed, there is no override.
      for (const Device& d : devices)
        if (d.transport == Transport::builtIn) return d;
      return std::nullopt;
    }
  }
  // The lid is closed over the built-in microphone or a headset: the first
  // outside microphone that can carry the voice.
  for (const Device& d : devices) {
    // Built-in sources are skipped because the lid is closed, and the default itself is skipped.
    // The first wired device or Bluetooth mic in list order wins.
    if (d.transport == Transport::builtIn || d.id == defaultInput) continue;
    if (wired(d.transport) || bluetoothMic(d, defaultOutput)) return d;
  }
  return std::nullopt;
}

std::vector<Device> extras(const std::vector<Device>& devices, std::uint32_t mainInput, const QString& defaultOutput,
                           bool lidClosed) {
  std::vector<Device> out;
  for (const Device& d : devices) {
    if (d.id == mainInput) continue;
    // A built-in mic is an extra only while the lid is open, whereas wired devices are extras in
    // both cases.
    if (wired(d.transport) || (d.transport == Transport::builtIn && !lidClosed) || bluetoothMic(d, defaultOutput))
      out.push_back(d);
  }
  return out;
}

std::vector<Device> inputDevices(AudioSystem& audio) {
  std::vector<Device> out;
  for (const AudioDevice& s : audio.sources()) out.push_back(deviceOf(s));
  return out;
}

Live read(AudioSystem& audio, std::optional<bool> lidClosed) {
  Live live;
  live.devices = inputDevices(audio);
  const QString input = audio.defaultInput();
  // The default input is matched by source name; no match, or an empty name, leaves noDevice.
  for (const Device& d : live.devices)
    if (!input.isEmpty() && d.uid == input) live.defaultInput = d.id;
  live.defaultOutput = audio.defaultOutput();
  // A lid that cannot be read counts as open.
  live.lidClosed = lidClosed.value_or(false);
  return live;
}

std::optional<Device> mainInputOverride(const Live& live) {
  return mainInputOverride(live.devices, live.defaultInput, live.defaultOutput, live.lidClosed);
}

std::vector<Device> current(const Live& live, bool allMics) {
  if (!allMics) return {};
  const std::optional<Device> over = mainInputOverride(live);
  // When an override exists, the extras exclude it instead of the default input, so the default
  // input itself can become an extra.
  return extras(live.devices, over ? over->id : live.defaultInput, live.defaultOutput, live.lidClosed);
}

bool mainMicIsBuiltIn(const Live& live, std::uint32_t override) {
  // An unknown id yields Transport::unknown, and so the result is false.
  return transport(live, override != noDevice ? override : live.defaultInput) == Transport::builtIn;
}

Transport transport(const Live& live, std::uint32_t id) {
  const Device* d = find(live.devices, id);
  return d ? d->transport : Transport::unknown;
}
}  // namespace ExtraMics
