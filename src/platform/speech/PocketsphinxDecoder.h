#pragma once
#include "platform/speech/SpeechDecoder.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

struct ps_decoder_s;

// libpocketsphinx with Debian's US-English model. Its voice-activity
// detector ends an utterance after a short silence. The audio is decoded
// over a floor of faint noise (about -66 dBFS): on digitally silent
// stretches, as a call's output or a virtual device gives them, the library
// misjudged the speech around them and lost a third of the words. The first
// utterance after the model loads is decoded twice (see `hearAgain`).
class PocketsphinxDecoder final : public SpeechDecoder {
 public:
  struct Options {
    QString modelDir = QStringLiteral("/usr/share/pocketsphinx/model/en-us");
    // Test-only: restricts recognition to these phrases (a JSGF grammar), so
    // that known audio must give exactly known text.
    QStringList grammarPhrases;
    // Skips the second (flat) pass: faster, a little less accurate.
    bool fastSearch = false;
  };

  // Loads the model into a new decoder (a few tenths of a second, seconds
  // on a busy machine).
  static DecoderSetup open(const Options& options);
  // A decoder of the process-wide pool: one an earlier engine gave back, or
  // a newly loaded one. It goes back to the pool when destroyed, so the model
  // is read once for each decoder used at the same time, not per session.
  static DecoderSetup shared(const Options& options);
  // How many times this process has loaded the model.
  static int modelLoads();
  ~PocketsphinxDecoder() override;

  bool begin() override;
  Step process(const std::int16_t* samples, std::size_t count) override;
  Result end() override;

 private:
  explicit PocketsphinxDecoder(ps_decoder_s* ps);
  QString hypothesis() const;
  bool meanLearnt() const;
  void forgetMean();
  Result hearAgain();
  ps_decoder_s* ps_;
  std::vector<std::int16_t> floored_;
  std::uint32_t noise_ = 0x9e3779b9u;  // the floor's generator; fixed, so a decode can be repeated
  bool open_ = false;
  bool inSpeech_ = false;
  bool first_ = false;               // the open utterance is the first with the mean unset
  bool keeping_ = false;             // and short enough to be heard again at its end
  bool keptSpeech_ = false;          // its detector has heard speech
  std::vector<std::int16_t> kept_;   // its audio, as decoded
  std::vector<float> defaultMean_;   // the model's cepstral mean
};
