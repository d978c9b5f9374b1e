#pragma once
#include <QString>
#include <memory>
#include <vector>

namespace Sounds {
// Reads an audio file in-process with the ffmpeg libraries and gives it back
// as mono float samples (the mean of its channels) at one fixed rate.
// Whatever ffmpeg reads can be read, ADTS AAC segments included, except
// formats that name other files to read: only the named file is opened.
class AudioDecoder {
 public:
  struct Opened {
    std::unique_ptr<AudioDecoder> decoder;  // null when the file cannot be read
    QString error;
    // The file is a list of other files or addresses (a playlist, a concat
    // list), which the tool never follows: it reads only what it was given.
    bool refused = false;
  };
  static Opened open(const QString& path, int rate);
  ~AudioDecoder();
  AudioDecoder(const AudioDecoder&) = delete;
  AudioDecoder& operator=(const AudioDecoder&) = delete;

  enum class Status { Samples, End, Failed };
  // Appends the next decoded block to `out` (Samples); End once the file and
  // the resampler are drained; Failed, with `error` set, when reading or
  // decoding stops before the end.
  Status read(std::vector<float>& out, QString* error);

 private:
  struct State;
  explicit AudioDecoder(std::unique_ptr<State> state);
  std::unique_ptr<State> d_;
};
}  // namespace Sounds
