#include "capture/ExtraMics.h"

#include <gtest/gtest.h>

using ExtraMics::Device;
using ExtraMics::Transport;

namespace {
AudioDevice source(const char* bus, const char* formFactor = "", const char* port = "", bool monitor = false) {
  AudioDevice d;
  d.bus = QString::fromLatin1(bus);
  d.formFactor = QString::fromLatin1(formFactor);
  d.activePort = QString::fromLatin1(port);
  d.monitor = monitor;
  return d;
}

Device dev(std::uint32_t id, const char* name, Transport t, const char* sink = "") {
  Device d;
  d.id = id;
  d.uid = QStringLiteral("src%1").arg(id);
  d.name = QString::fromUtf8(name);
  d.transport = t;
  d.outputSink = QString::fromLatin1(sink);
  d.hasOutput = !d.outputSink.isEmpty();
  return d;
}

const Device builtIn = dev(1, "Built-in Audio Analog Stereo", Transport::builtIn);
const Device airpods = dev(2, "AirPods Pro", Transport::bluetooth, "bluez_sink.airpods");
const Device dji = dev(3, "DJI Mic 2", Transport::bluetooth);
const Device usb = dev(4, "USB Mic", Transport::usb);
const Device virt = dev(5, "Remapped mic", Transport::virtualDevice);
const Device btNoOutput = dev(6, "Jabra Headset", Transport::bluetooth);
const Device btSpeakerMic = dev(7, "Soundcore Mic", Transport::bluetooth, "bluez_sink.soundcore");
}  // namespace

TEST(ExtraMics, PulsePropertiesGiveTheTransport) {
  struct Case {
    AudioDevice source;
    Transport want;
  };
  const Case cases[] = {{source("pci", "internal"), Transport::builtIn},
                        {source("pci", "", "analog-input-internal-mic"), Transport::builtIn},
                        {source("pci", "", "analog-input-mic"), Transport::pci},
                        {source("usb"), Transport::usb},
                        {source("firewire"), Transport::firewire},
                        {source("bluetooth", "headset"), Transport::bluetooth},
                        {source(""), Transport::virtualDevice},
                        {source("usb", "", "", true), Transport::virtualDevice}};
  for (const Case& c : cases)
    EXPECT_EQ(ExtraMics::transportOf(c.source), c.want) << c.source.bus.toStdString() << c.source.activePort.toStdString();
  AudioDevice headset = source("bluetooth");
  headset.index = 9;
  headset.name = QStringLiteral("bluez_source.x");
  headset.outputSink = QStringLiteral("bluez_sink.x");
  const Device d = ExtraMics::deviceOf(headset);
  EXPECT_TRUE(d.hasOutput);
  EXPECT_EQ(d.uid, QStringLiteral("bluez_source.x"));
  EXPECT_EQ(d.name, QStringLiteral("bluez_source.x")) << "no description: the source's own name";
}

TEST(ExtraMics, HeadsetsAndEligibility) {
  EXPECT_TRUE(ExtraMics::isHeadset(airpods));
  EXPECT_TRUE(ExtraMics::isHeadset(btNoOutput)) << "a headset word is enough";
  EXPECT_TRUE(ExtraMics::isHeadset(btSpeakerMic)) << "any Bluetooth input with an output";
  EXPECT_FALSE(ExtraMics::isHeadset(dev(8, "DJI Mic", Transport::bluetooth, "bluez_sink.dji"))) << "a wearable never";
  EXPECT_FALSE(ExtraMics::isHeadset(usb));

  const QString out = QStringLiteral("default_sink");
  EXPECT_FALSE(ExtraMics::eligible(usb, usb.id, out)) << "the default input itself";
  EXPECT_TRUE(ExtraMics::eligible(usb, builtIn.id, out));
  EXPECT_TRUE(ExtraMics::eligible(builtIn, usb.id, out));
  EXPECT_TRUE(ExtraMics::eligible(dji, builtIn.id, out));
  EXPECT_FALSE(ExtraMics::eligible(airpods, builtIn.id, out));
  EXPECT_FALSE(ExtraMics::eligible(btSpeakerMic, builtIn.id, QStringLiteral("bluez_sink.soundcore")))
      << "it plays the sound";
  EXPECT_TRUE(ExtraMics::eligible(btSpeakerMic, builtIn.id, out));
  EXPECT_FALSE(ExtraMics::eligible(virt, builtIn.id, out));
}

TEST(ExtraMics, MainInputOverride) {
  const QString out = QStringLiteral("default_sink");
  struct Case {
    const char* what;
    std::vector<Device> devices;
    std::uint32_t input;
    bool lidClosed;
    std::optional<std::uint32_t> want;
  };
  const Case cases[] = {
      {"AirPods, lid open: the built-in mic", {airpods, builtIn}, airpods.id, false, builtIn.id},
      {"a wearable as input: itself", {dji, builtIn}, dji.id, false, std::nullopt},
      {"built-in, lid open", {builtIn, usb}, builtIn.id, false, std::nullopt},
      {"a headset on a desktop", {airpods, usb}, airpods.id, false, std::nullopt},
      {"lid closed over the built-in: the USB mic", {builtIn, virt, usb}, builtIn.id, true, usb.id},
      {"lid closed, nothing else", {builtIn, virt}, builtIn.id, true, std::nullopt},
      {"lid closed, AirPods and a wearable", {builtIn, airpods, dji}, airpods.id, true, dji.id},
      {"lid closed, AirPods alone stay", {builtIn, airpods}, airpods.id, true, std::nullopt},
      {"lid closed, a USB input is no headset", {builtIn, usb, dji}, usb.id, true, std::nullopt},
      {"an unknown default input", {builtIn, usb}, ExtraMics::noDevice, true, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto over = ExtraMics::mainInputOverride(c.devices, c.input, out, c.lidClosed);
    EXPECT_EQ(over ? std::optional<std::uint32_t>(over->id) : std::nullopt, c.want) << c.what;
  }
}

TEST(ExtraMics, ExtrasBesideTheMainInput) {
  const QString out = QStringLiteral("bluez_sink.soundcore");
  const std::vector<Device> all{builtIn, airpods, dji, usb, virt, btSpeakerMic};
  auto ids = [](const std::vector<Device>& ds) {
    std::vector<std::uint32_t> v;
    for (const Device& d : ds) v.push_back(d.id);
    return v;
  };
  EXPECT_EQ(ids(ExtraMics::extras(all, airpods.id, out, false)), (std::vector<std::uint32_t>{1, 3, 4}));
  EXPECT_EQ(ids(ExtraMics::extras(all, usb.id, out, true)), (std::vector<std::uint32_t>{3}))
      << "the built-in mic sits out a closed lid; the main input never doubles";

  ExtraMics::Live live;
  live.devices = {builtIn, airpods, usb};
  live.defaultInput = airpods.id;
  live.defaultOutput = QStringLiteral("bluez_sink.airpods");
  EXPECT_EQ(ids(ExtraMics::current(live, true)), (std::vector<std::uint32_t>{4})) << "beside the override";
  EXPECT_TRUE(ExtraMics::current(live, false).empty()) << "allMics off";
  EXPECT_TRUE(ExtraMics::mainMicIsBuiltIn(live, builtIn.id));
  EXPECT_FALSE(ExtraMics::mainMicIsBuiltIn(live, ExtraMics::noDevice));
}
