#pragma once
#include "platform/audio/AudioSystem.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

// Which microphone is the main one and which others are recorded beside it.
// The built-in microphone stands in for a Bluetooth headset (so the headset
// keeps its music mode), and an external microphone stands in for the
// built-in one while the lid is closed. Pure rules over a device list, plus
// the readings of the live list.
namespace ExtraMics {
// "No device": the sound server's own invalid index (0 is a real source).
inline constexpr std::uint32_t noDevice = 0xFFFFFFFFu;

enum class Transport { unknown, builtIn, usb, thunderbolt, pci, firewire, bluetooth, bluetoothLE, virtualDevice };

struct Device {
  std::uint32_t id = 0;  // the sound server's source index
  QString uid;           // the source's name, which opens it
  QString name;          // shown to the person
  Transport transport = Transport::unknown;
  bool hasOutput = false;
  QString outputSink;  // the output of the same device, "" when none
  bool operator==(const Device&) const = default;
};

// The transport a source's properties say: built in for an internal form
// factor or an internal-mic port, else its bus; a monitor, or a source
// without a bus (null, remap), is virtual.
Transport transportOf(const AudioDevice& source);
Device deviceOf(const AudioDevice& source);
bool wired(Transport t);
bool bluetoothGroup(Transport t);

// Names compared in lower case, by substring.
const std::vector<QString>& wearableMicNames();

bool eligible(const Device& d, std::uint32_t defaultInput, const QString& defaultOutput);
bool isHeadset(const Device& d);
std::optional<Device> mainInputOverride(const std::vector<Device>& devices, std::uint32_t defaultInput,
                                        const QString& defaultOutput, bool lidClosed);
std::vector<Device> extras(const std::vector<Device>& devices, std::uint32_t mainInput, const QString& defaultOutput,
                           bool lidClosed);

// The live readings. The setting `allMics` (default on) allows extras; a
// lid that cannot be read counts as open.
struct Live {
  std::vector<Device> devices;
  std::uint32_t defaultInput = noDevice;
  QString defaultOutput;
  bool lidClosed = false;
};
Live read(AudioSystem& audio, std::optional<bool> lidClosed);
std::vector<Device> inputDevices(AudioSystem& audio);
std::optional<Device> mainInputOverride(const Live& live);
std::vector<Device> current(const Live& live, bool allMics);
// The main input (the override unless it is noDevice, else the default input) is built in.
bool mainMicIsBuiltIn(const Live& live, std::uint32_t override);
Transport transport(const Live& live, std::uint32_t id);
}  // namespace ExtraMics
