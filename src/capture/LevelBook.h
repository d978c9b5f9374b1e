#pragma once
#include "core/Clock.h"

#include <QString>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

// One loudness record per second for the last four minutes, per audio source
// ("sys", "main", "blend", "mic-<id>"). Seconds are whole seconds of the
// uptime clock; a second becomes visible when a later buffer of its source
// arrives.
class LevelBook {
 public:
  struct Sec {
    long long t = 0;
    float db = -120;
    float lo = -120;
    float hi = -120;
    bool speechy() const { return db > speechFloorDb && hi - lo >= speechSwingDb; }
    bool operator==(const Sec&) const = default;
  };

  static constexpr int keepSeconds = 240;
  static constexpr float speechFloorDb = -50.0f;
  static constexpr float speechSwingDb = 6.0f;

  explicit LevelBook(const Clock& clock = SystemClock::shared()) : clock_(clock) {}

  // Adds one buffer to the source's open second; `at` is uptime seconds (now when absent).
  void note(const QString& key, const float* samples, std::size_t count, int rate = 0,
            std::optional<double> at = std::nullopt);
  void note(const QString& key, const std::vector<float>& samples, int rate = 0,
            std::optional<double> at = std::nullopt) {
    note(key, samples.data(), samples.size(), rate, at);
  }
  // The same for a buffer whose sum of squares is known.
  void noteSum(const QString& key, double sumOfSquares, std::size_t count, std::optional<double> at = std::nullopt);
  static double sumOfSquares(const float* samples, std::size_t count);
  std::vector<Sec> seconds(const QString& key, long long from, long long to) const;
  std::vector<QString> keys() const;
  QString name(const QString& key) const;
  void setNames(const std::map<QString, QString>& names);
  bool callQuiet(long long from, long long to) const;
  // The owner's microphones carried what was said over those seconds (see MicHealth::micCarried).
  bool micCarried(long long from, long long to) const;

  static float db(double meanPower);

 private:
  struct Acc {
    long long t = 0;
    double sumsq = 0;
    long long n = 0;
    float lo = 0;
    float hi = 0;
  };
  const Clock& clock_;
  mutable std::mutex lock_;
  std::map<QString, Acc> acc_;
  std::map<QString, std::vector<Sec>> secs_;
  std::map<QString, QString> names_;
};

// Rules about the microphones built on the level book.
namespace MicHealth {
// The away gap in dB: the setting "micAwayDb", 20 when missing or not a number.
float awayDb(std::optional<double> setting);
// The extra microphone that carries the voice while the main one is away.
std::optional<QString> mainAway(const std::vector<LevelBook::Sec>& main,
                                const std::map<QString, std::vector<LevelBook::Sec>>& extras, float gap,
                                int need = 10);
// Speech came through the microphones (their blend had speechy seconds)
// and in most of those seconds the system audio was not louder: the owner,
// not a caller, a podcast or a video heard through the speakers, said it.
// No microphone, no owner.
bool micCarried(const std::vector<LevelBook::Sec>& blend, const std::vector<LevelBook::Sec>& sys);
// The room spoke, the layered transcriber wrote it and the You transcriber did not.
bool youStalled(const std::vector<LevelBook::Sec>& blend, const std::vector<LevelBook::Sec>& sys, int youWords,
                int layeredWords);
}  // namespace MicHealth
