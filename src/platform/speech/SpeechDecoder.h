#pragma once
#include <QString>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

// The recogniser under a live engine: 16 kHz mono 16-bit audio in, the
// current guess and the end of each utterance out. Used from one thread.
class SpeechDecoder {
 public:
  static constexpr double sampleRate = 16000;

  struct Step {
    bool ok = true;          // false: the decoder failed on this audio
    QString partial;         // the current guess for the open utterance
    bool speechEnded = false;  // its own end-pointer closed the utterance
  };
  struct Result {
    bool ok = true;
    QString text;
  };

  virtual ~SpeechDecoder() = default;
  // Opens an utterance; audio goes to it until `end`.
  virtual bool begin() = 0;
  virtual Step process(const std::int16_t* samples, std::size_t count) = 0;
  // Closes the utterance and answers its final text.
  virtual Result end() = 0;
};

// Makes a ready decoder or answers why it cannot.
struct DecoderSetup {
  std::unique_ptr<SpeechDecoder> decoder;
  QString error;
};
