#pragma once
#include "platform/speech/SpeechDecoder.h"

#include <QString>
#include <QStringList>

struct ps_decoder_s;

// libpocketsphinx with Debian's US-English model. Its voice-activity
// detector ends an utterance after a short silence.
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
  explicit PocketsphinxDecoder(ps_decoder_s* ps) : ps_(ps) {}
  QString hypothesis() const;
  ps_decoder_s* ps_;
  bool open_ = false;
  bool inSpeech_ = false;
};
