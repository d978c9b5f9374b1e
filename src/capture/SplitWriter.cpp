#include "capture/SplitWriter.h"

#include "capture/SegmentEncoder.h"
#include "capture/SplitAudio.h"
#include "core/Bundle.h"
#include "core/Dispatch.h"
#include "core/Files.h"
#include "core/Log.h"
#include "dayrecord/DayMemory.h"

#include <QFileInfo>
#include <cmath>
#include <csignal>
#include <thread>

struct SplitWriter::Core {
  std::mutex lock;
  long long queued = 0;  // frames handed to the queue and not yet written
  bool dead = false;     // no more frames are accepted
  bool ending = false;   // the pipe's close and the encoder's end are on their way
  std::shared_ptr<EncoderProcess> proc;
  int fd = -1;  // the pipe's write end; -1 once shut (the queue's thread only)
  // Declared last: destroyed first, so its remaining tasks still find the rest.
  SerialQueue q{Bundle::label(QStringLiteral("split"))};

  void shut() {
    proc->closeInput();
    fd = -1;
  }
};

SplitWriter::SplitWriter(QString path, int rate, std::shared_ptr<Core> core)
    : path_(std::move(path)), rate_(rate), core_(std::move(core)) {}

SplitWriter::~SplitWriter() {
  close();
  // The queue may be stuck in a write until the encoder is killed: it is
  // let go on a thread of its own, never on the caller's (the audio queue).
  std::thread([core = std::move(core_)]() mutable { core.reset(); }).detach();
}

QString SplitWriter::file(const QString& dir, double at) {
  return dir + QLatin1Char('/') + DayMemory::segmentName(std::floor(at)) + QStringLiteral(".aac");
}

QStringList SplitWriter::arguments(int rate, const QString& bitrate, const QString& path) {
  return {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
          QStringLiteral("-nostdin"),     QStringLiteral("-f"),        QStringLiteral("f32le"),
          QStringLiteral("-ar"),          QString::number(rate),       QStringLiteral("-ac"),
          QStringLiteral("2"),            QStringLiteral("-i"),        QStringLiteral("pipe:0"),
          QStringLiteral("-c:a"),         QStringLiteral("aac"),       QStringLiteral("-b:a"),
          bitrate,                        QStringLiteral("-flush_packets"), QStringLiteral("1"),
          QStringLiteral("-f"),           QStringLiteral("adts"),      path};
}

std::unique_ptr<SplitWriter> SplitWriter::open(const QString& dir, int rate, double at, const QString& bitrate,
                                               std::optional<QString> program) {
  if (rate < 1) return nullptr;
  if (!program) program = SplitAudio::ffmpegPath();
  // A launch that cannot exec only shows once the child has gone: look first.
  if (!program || !QFileInfo(*program).isExecutable()) return nullptr;
  if (!Files::ensurePrivateDir(dir)) return nullptr;
  const QString path = file(dir, at);
  if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) return nullptr;  // never overwritten or appended to
  auto core = std::make_shared<Core>();
  core->proc = EncoderProcess::launch(*program, arguments(rate, bitrate, path), nullptr);
  if (!core->proc) return nullptr;
  core->fd = core->proc->writeFd();
  std::unique_ptr<SplitWriter> w(new SplitWriter(path, rate, std::move(core)));
  // Sample 0 of the file is the start of the named second.
  const auto lead = static_cast<long long>((at - std::floor(at)) * rate);
  if (lead > 0) w->write({}, {}, lead);
  return w;
}

void SplitWriter::write(const std::vector<float>& mic, const std::vector<float>& sys, long long frames) {
  if (frames <= 0) return;
  Core* c = core_.get();
  {
    std::unique_lock<std::mutex> g(c->lock);
    if (c->dead) return;
    if (c->queued > static_cast<long long>(rate_) * maxBacklogSeconds) {
      c->dead = true;
      c->ending = true;
      g.unlock();
      NSLog("Quillon: the two-channel call audio fell more than %d s behind; this file stops here, the recording is "
            "unaffected",
            maxBacklogSeconds);
      c->proc->signal(SIGTERM);
      c->q.async([c] { c->shut(); });
      endSoon();
      return;
    }
    c->queued += frames;
  }
  c->q.async([c, buffer = SplitAudio::interleave(mic, sys, frames), frames] {
    if (c->fd >= 0 && c->proc->running()) writeAllFD(c->fd, buffer.data(), buffer.size() * sizeof(float));
    std::lock_guard<std::mutex> g(c->lock);
    c->queued -= frames;
  });
}

void SplitWriter::close() {
  if (!core_) return;
  Core* c = core_.get();
  {
    std::lock_guard<std::mutex> g(c->lock);
    c->dead = true;
    if (c->ending) return;
    c->ending = true;
  }
  // After every write already queued: the encoder reads them all, then the
  // end of input, and finishes the file.
  c->q.async([c] { c->shut(); });
  endSoon();
}

// On a thread of its own, never on the writer's queue: a deadline queued
// behind a stuck write would never fire.
void SplitWriter::endSoon() {
  std::thread([proc = core_->proc] {
    if (proc->waitExit(3.0)) return;
    proc->signal(SIGINT);
    if (proc->waitExit(3.0)) return;
    proc->signal(SIGKILL);
  }).detach();
}

bool SplitWriter::alive() const {
  std::lock_guard<std::mutex> g(core_->lock);
  return core_->proc->running() && !core_->dead;
}

bool SplitWriter::waitClosed(double seconds) const { return core_->proc->waitExit(seconds); }

void SplitWriter::drain() {
  core_->q.sync([] {});
}

long long SplitWriter::pid() const { return core_->proc->pid(); }

void SplitWriter::stopForTest() { core_->proc->signal(SIGSTOP); }

void SplitWriter::killForTest() { core_->proc->signal(SIGKILL); }
