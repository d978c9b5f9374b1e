#pragma once
#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The sound server as capture sees it: input sources (microphones and the
// monitors of outputs), the default devices, record streams delivering
// 32-bit float samples on a capture thread, the clients that record or play,
// and change events.

struct AudioDevice {
  QString name;         // the server's name for the source, used to open it
  QString description;  // shown to the person
  QString bus;          // "usb", "bluetooth", "pci", … ("" when unknown)
  QString formFactor;   // "headset", "webcam", "internal", … ("" when unknown)
  QString activePort;   // the active port's name, "" when none
  QString outputSink;   // the output of the same card or device string, "" when none
  std::uint32_t index = 0;
  bool monitor = false;  // the monitor of an output, not a microphone
};

// One client that records (holds an input) or plays (holds an output).
struct AudioClient {
  QString binary;  // application.process.binary
  QString name;    // application.name
  QString appId;   // application.id
  bool input = false;
  bool output = false;
  QString processId;  // application.process.id
};

struct AudioStreamSpec {
  int rate = 48000;
  int channels = 1;
  int fragmentFrames = 960;  // how much the server gathers before each delivery
};

// One open record stream. Deliveries stop once stop() returns.
class AudioInput {
 public:
  virtual ~AudioInput() = default;
  virtual void stop() = 0;
  // Asks for deliveries of about this many frames from now on, without
  // interrupting the stream. A server may still hand over less at a time.
  virtual void setFragmentFrames(int frames) { (void)frames; }
};

enum class AudioChange { sourceAdded, sourceRemoved, sourceChanged, sinkAdded, sinkRemoved, defaultsChanged };

class AudioSystem {
 public:
  // Interleaved samples on the capture thread; the pointer is valid only
  // during the call. A null pointer with a count is a hole (audio the server
  // lost: that much time passed); with a count of 0, a failed read.
  using Deliver = std::function<void(const float* samples, std::size_t count)>;
  // The stream ended without stop(): its device went away or the server failed.
  using Ended = std::function<void(const QString& reason)>;
  using ChangeHandler = std::function<void(AudioChange change, std::uint32_t index)>;

  // The errors of openInput when the server is not there or does not
  // answer in time (both start with "the sound server").
  static constexpr char kNoServer[] = "the sound server is not there";
  static constexpr char kServerSilent[] = "the sound server did not answer";
  static bool serverMissing(const QString& error) { return error.startsWith(QLatin1String("the sound server")); }

  virtual ~AudioSystem() = default;
  virtual bool available() const = 0;
  virtual std::vector<AudioDevice> sources() = 0;
  virtual QString defaultInput() = 0;   // source name, "" when none
  virtual QString defaultOutput() = 0;  // sink name, "" when none
  // The monitor source of the default output, "" when there is none.
  virtual QString defaultOutputMonitor() = 0;
  // Opens a record stream on the source ("" = the default input, followed by
  // the server). Null on failure, with the reason in *error.
  virtual std::unique_ptr<AudioInput> openInput(const QString& source, const AudioStreamSpec& spec, Deliver deliver,
                                                Ended ended, QString* error = nullptr) = 0;
  // Every client that records or plays, in the server's order; none when
  // the server cannot be read.
  virtual std::optional<std::vector<AudioClient>> clients() = 0;
  // Called on a server thread; the handler must not block.
  virtual void setChangeHandler(ChangeHandler handler) = 0;

  // The description of the named source, or "" when there is none.
  QString describe(const QString& sourceName) {
    for (const AudioDevice& d : sources())
      if (d.name == sourceName) return d.description.isEmpty() ? d.name : d.description;
    return {};
  }
};
