/*
 * Decodes an audio file in-process into mono float samples at the caller's rate. `open` first
 * probes the file's format from its opening bytes and refuses list-type demuxers. It then opens
 * the input with every nested open routed through `guardedOpen`, and sets up the best audio
 * stream's decoder. Each call to `read` pulls frames from the decoder, feeds it packets when it
 * asks for more, and resamples each frame through a resampler rebuilt whenever the frame's layout,
 * format or rate changes. `State` owns every ffmpeg object and frees them all when the decoder is
 * destroyed, including after a failed `open`.
 */
#include "sounds/AudioDecoder.h"

#include <QFile>
#include <algorithm>
#include <cstring>
#include <iterator>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libswresample/swresample.h>
}

namespace Sounds {
namespace {
QString avError(int code) {
  // The buffer is zeroed and sized to ffmpeg's largest error text, so the result is always
  // terminated.
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return QString::fromUtf8(text);
}

// Demuxers whose input is a list of other files or addresses.
bool namesOtherFiles(const AVInputFormat* format) {
  // A null format (probing failed) counts as not a list.
  static const char* const lists[] = {"concat", "hls", "dash", "imf"};
  return format && std::any_of(std::begin(lists), std::end(lists),
                               [format](const char* name) { return std::strcmp(format->name, name) == 0; });
}

// Every open a demuxer asks for goes through here: the named file itself is
// opened, anything else it names is refused and noted.
struct OpenGuard {
  QByteArray url;
  bool otherAsked = false;
};

// Installed as the format context's `io_open`: only a read of exactly the URL `open` built is
// passed on; any other URL, or any write, marks the guard and fails with EPERM.
int guardedOpen(AVFormatContext* s, AVIOContext** pb, const char* url, int flags, AVDictionary** options) {
  auto* guard = static_cast<OpenGuard*>(s->opaque);
  if (!guard || guard->url != url || (flags & AVIO_FLAG_WRITE)) {
    if (guard) guard->otherAsked = true;
    return AVERROR(EPERM);
  }
  // The context's interrupt callback is passed along so nested reads honour it.
  return avio_open2(pb, url, flags, &s->interrupt_callback, options);
}

// The tool's standard error carries its own lines only.
void quietLibraries() {
  // A function-local static runs its initialiser once per process, even when several threads call
  // this together.
  static const bool once = [] {
    av_log_set_level(AV_LOG_QUIET);
    return true;
  }();
  (void)once;
}
}  // namespace

struct AudioDecoder::State {
  OpenGuard guard;
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  SwrContext* resampler = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  int stream = -1;
  int rate = 0;
  // Counts output samples at `rate`, so `seconds()` gives playback time; e.g. 48000 samples at
  // 16000 Hz give 3.0 s.
  long long delivered = 0;  // samples handed out so far
  bool inputDrained = false;
  // The input the resampler was set up for; a change of it sets up a new one.
  AVChannelLayout resamplerLayout{};
  int resamplerFormat = -1;
  int resamplerRate = 0;

  ~State() {
    av_channel_layout_uninit(&resamplerLayout);
    av_frame_free(&frame);
    av_packet_free(&packet);
    swr_free(&resampler);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
  }

  double seconds() const { return static_cast<double>(delivered) / rate; }
  // Builds messages such as "decoding stopped after 12.3 s: …", with the time from the samples
  // already delivered.
  QString stopped(const char* what, int code) const {
    return QStringLiteral("%1 stopped after %2 s: %3")
        .arg(QLatin1String(what))
        .arg(seconds(), 0, 'f', 1)
        .arg(avError(code));
  }

  // Sets up the resampler for this frame's layout, format and rate: the
  // mean of the channels, so that a stereo file keeps the level of its mono
  // mix-down.
  int prepareResampler(const AVFrame& in) {
    // The resampler is reused as long as the frame matches the input it was built for.
    if (resampler && resamplerFormat == in.format && resamplerRate == in.sample_rate &&
        av_channel_layout_compare(&resamplerLayout, &in.ch_layout) == 0)
      return 0;
    swr_free(&resampler);
    av_channel_layout_uninit(&resamplerLayout);
    AVChannelLayout inLayout{};
    // A frame with an unspecified channel order or no channel count gets the default layout for
    // its count, with at least one channel.
    if (in.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || in.ch_layout.nb_channels == 0)
      av_channel_layout_default(&inLayout, std::max(1, in.ch_layout.nb_channels));
    else
      av_channel_layout_copy(&inLayout, &in.ch_layout);
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    int status = swr_alloc_set_opts2(&resampler, &mono, AV_SAMPLE_FMT_FLT, rate, &inLayout,
                                     static_cast<AVSampleFormat>(in.format), in.sample_rate, 0, nullptr);
    if (status >= 0) {
      const int channels = inLayout.nb_channels;
      // One output row with every input weight 1/channels, e.g. 0.5 and 0.5 for stereo, so mono
      // output is the mean; the stride equals the channel count.
      std::vector<double> matrix(static_cast<std::size_t>(channels), 1.0 / channels);
      status = swr_set_matrix(resampler, matrix.data(), channels);
    }
    if (status >= 0) status = swr_init(resampler);
    av_channel_layout_uninit(&inLayout);
    if (status < 0) {
      swr_free(&resampler);
      return status;
    }
    // The frame's own layout is stored rather than the defaulted one, so the comparison on the
    // next frame from the same stream matches.
    av_channel_layout_copy(&resamplerLayout, &in.ch_layout);
    resamplerFormat = in.format;
    resamplerRate = in.sample_rate;
    return 0;
  }

  // Resamples one frame (or, with none, what the resampler still holds)
  // onto the end of `out`.
  int convert(const AVFrame* in, std::vector<float>& out) {
    // Without a resampler (no frame seen yet) there is nothing buffered to flush.
    if (!resampler) return 0;
    const int inSamples = in ? in->nb_samples : 0;
    // An upper bound on output for these input samples plus whatever the resampler still holds.
    const int room = swr_get_out_samples(resampler, inSamples);
    if (room <= 0) return 0;
    const std::size_t before = out.size();
    out.resize(before + static_cast<std::size_t>(room));
    // The output is packed mono float, so the float vector's tail serves directly as the single
    // output plane.
    auto* target = reinterpret_cast<uint8_t*>(out.data() + before);
    const int made = swr_convert(resampler, &target, room, in ? const_cast<const uint8_t**>(in->extended_data) : nullptr,
                                 inSamples);
    // Shrinks to what was actually written; on an error nothing is appended.
    out.resize(before + static_cast<std::size_t>(std::max(made, 0)));
    if (made > 0) delivered += made;
    return made < 0 ? made : 0;
  }
};

AudioDecoder::AudioDecoder(std::unique_ptr<State> state) : d_(std::move(state)) {}
AudioDecoder::~AudioDecoder() = default;

AudioDecoder::Opened AudioDecoder::open(const QString& path, int rate) {
  quietLibraries();
  auto s = std::make_unique<State>();
  s->rate = rate;
  // The "file:" protocol alone: a name with a colon stays a file name, and
  // nothing the file says can make the tool read from the network.
  AVDictionary* options = nullptr;
  // Only the file protocol may be opened, for the probe and for the demuxer.
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  s->guard.url = "file:" + QFile::encodeName(path);
  const auto notAudio = [&path] {
    return Opened{nullptr, QStringLiteral("not an audio file: %1 (it names other files to read)").arg(path), true};
  };
  // The format is told from the file's first bytes before any demuxer runs,
  // so a list is refused before it can open what it names.
  AVIOContext* probe = nullptr;
  // If probing fails, `format` stays null and `avformat_open_input` probes on its own, still under
  // the guard.
  int status = avio_open2(&probe, s->guard.url.constData(), AVIO_FLAG_READ, nullptr, &options);
  const AVInputFormat* format = nullptr;
  if (status >= 0) status = av_probe_input_buffer2(probe, &format, s->guard.url.constData(), nullptr, 0, 0);
  avio_closep(&probe);
  if (status >= 0 && namesOtherFiles(format)) {
    av_dict_free(&options);
    return notAudio();
  }
  s->format = avformat_alloc_context();
  if (!s->format) {
    av_dict_free(&options);
    return {nullptr, QStringLiteral("out of memory")};
  }
  // The guard must be installed before the input is opened, since demuxers may ask for nested
  // opens during `avformat_open_input`.
  s->format->opaque = &s->guard;
  s->format->io_open = guardedOpen;
  status = avformat_open_input(&s->format, s->guard.url.constData(), format, &options);
  av_dict_free(&options);
  // The guard is checked before the status, so a refused nested open is reported as a list even
  // though it also made the open fail.
  if (s->guard.otherAsked) return notAudio();
  if (status < 0) return {nullptr, QStringLiteral("cannot open \"%1\": %2").arg(path, avError(status))};
  status = avformat_find_stream_info(s->format, nullptr);
  // Reading stream info can also trigger nested opens or settle on another demuxer, so both tests
  // are repeated.
  if (s->guard.otherAsked || namesOtherFiles(s->format->iformat)) return notAudio();
  if (status < 0) return {nullptr, QStringLiteral("cannot read \"%1\" as audio: %2").arg(path, avError(status))};
  const AVCodec* codec = nullptr;
  s->stream = av_find_best_stream(s->format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
  if (s->stream < 0) {
    const QString why = s->stream == AVERROR_DECODER_NOT_FOUND ? QStringLiteral("no decoder for its audio")
                                                               : QStringLiteral("no audio stream");
    return {nullptr, QStringLiteral("cannot read \"%1\" as audio: %2").arg(path, why)};
  }
  s->codec = avcodec_alloc_context3(codec);
  if (!s->codec) return {nullptr, QStringLiteral("out of memory")};
  status = avcodec_parameters_to_context(s->codec, s->format->streams[s->stream]->codecpar);
  if (status >= 0) status = avcodec_open2(s->codec, codec, nullptr);
  if (status < 0) return {nullptr, QStringLiteral("cannot decode \"%1\": %2").arg(path, avError(status))};
  s->packet = av_packet_alloc();
  s->frame = av_frame_alloc();
  // On any early return the half-built `State` is released by its `unique_ptr`, and its destructor
  // frees what was allocated.
  if (!s->packet || !s->frame) return {nullptr, QStringLiteral("out of memory")};
  return {std::unique_ptr<AudioDecoder>(new AudioDecoder(std::move(s))), QString()};
}

AudioDecoder::Status AudioDecoder::read(std::vector<float>& out, QString* error) {
  State& s = *d_;
  const auto fail = [&](const char* what, int code) {
    if (error) *error = s.stopped(what, code);
    return Status::Failed;
  };
  // Frames are drained before more packets are read; the loop returns as soon as one frame has
  // been resampled, or at the end, or on an error.
  for (;;) {
    int status = avcodec_receive_frame(s.codec, s.frame);
    if (status == 0) {
      status = s.prepareResampler(*s.frame);
      if (status >= 0) status = s.convert(s.frame, out);
      av_frame_unref(s.frame);
      if (status < 0) return fail("resampling", status);
      return Status::Samples;
    }
    // Once the decoder is fully drained, the resampler's buffered tail is flushed; a later call
    // finds nothing left and returns End.
    if (status == AVERROR_EOF) {
      const std::size_t before = out.size();
      status = s.convert(nullptr, out);
      if (status < 0) return fail("resampling", status);
      if (out.size() > before) return Status::Samples;
      return Status::End;
    }
    if (status != AVERROR(EAGAIN)) return fail("decoding", status);
    // The decoder wants input but the file is exhausted, so nothing more can come.
    if (s.inputDrained) return Status::End;

    status = av_read_frame(s.format, s.packet);
    if (status == AVERROR_EOF) {
      // A null packet puts the decoder into draining mode; its remaining frames come out on the
      // next turns of the loop.
      s.inputDrained = true;
      status = avcodec_send_packet(s.codec, nullptr);
      if (status < 0 && status != AVERROR_EOF) return fail("decoding", status);
      continue;
    }
    if (status < 0) return fail("reading", status);
    // Packets of other streams are dropped; `status` is still the successful read result, so they
    // count as no error.
    if (s.packet->stream_index == s.stream) status = avcodec_send_packet(s.codec, s.packet);
    av_packet_unref(s.packet);
    if (status < 0 && status != AVERROR(EAGAIN)) return fail("decoding", status);
  }
}
}  // namespace Sounds
