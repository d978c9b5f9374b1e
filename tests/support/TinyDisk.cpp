/*
 * Mounts a tmpfs of the given size on a fresh test folder, or, when mounting fails or
 * QUILLON_TEST_NO_MOUNT is set, leaves the folder ordinary and stands in a zero file-size limit
 * for a full disk. fill and makeRoom each act on whichever mode the constructor chose, and the
 * destructor calls makeRoom before unmounting, so the saved limit returns even if the test never
 * restored it.
 */
#include "support/TinyDisk.h"

#include "support/TestEnv.h"

#include <QByteArray>
#include <QFile>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {
QByteArray native(const QString& path) { return QFile::encodeName(path); }

QByteArray options(long long bytes, bool readOnly) {
  // The default 262144 bytes gives "size=262144,mode=0700".
  return "size=" + QByteArray::number(bytes) + ",mode=0700" + (readOnly ? ",ro" : "");
}
}  // namespace

TinyDisk::TinyDisk(long long bytes) : path_(TestEnv::freshDir(QStringLiteral("disk"))) {
  const QByteArray at = native(path_);
  mounted_ = !qEnvironmentVariableIsSet("QUILLON_TEST_NO_MOUNT") &&
             ::mount("tmpfs", at.constData(), "tmpfs", MS_NOSUID | MS_NODEV, options(bytes, false).constData()) == 0;
  if (!mounted_)
    std::fprintf(stderr, "TinyDisk: cannot mount a tmpfs here (%s); full means the file-size limit\n",
                 qEnvironmentVariableIsSet("QUILLON_TEST_NO_MOUNT") ? "QUILLON_TEST_NO_MOUNT" : std::strerror(errno));
}

TinyDisk::~TinyDisk() {
  makeRoom();
  // MNT_DETACH lets the unmount go through even while a file below is still open.
  if (mounted_) ::umount2(native(path_).constData(), MNT_DETACH);
}

void TinyDisk::fill() {
  if (!mounted_) {
    // A second call would save the zero limit as the one to restore.
    if (limited_) return;
    // A write past the limit raises SIGXFSZ, which would end the process.
    ::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &savedLimit_);
    rlimit none = savedLimit_;
    none.rlim_cur = 0;
    limited_ = ::setrlimit(RLIMIT_FSIZE, &none) == 0;
    return;
  }
  const QByteArray filler = native(path_ + QStringLiteral("/.filler"));
  const int fd = ::open(filler.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  static const char block[4096] = {};
  // Block sizes run 4096, 2048, … 1, so the last free bytes are filled too; halving 1 gives 0 and
  // ends the loop.
  for (std::size_t size = sizeof block; size > 0; size /= 2)
    while (::write(fd, block, size) == static_cast<ssize_t>(size)) {
    }
  ::close(fd);
}

void TinyDisk::makeRoom() {
  if (limited_) {
    ::setrlimit(RLIMIT_FSIZE, &savedLimit_);
    limited_ = false;
  }
  if (mounted_) ::unlink(native(path_ + QStringLiteral("/.filler")).constData());
}

bool TinyDisk::makeReadOnly() {
  if (!mounted_) return false;
  return ::mount("tmpfs", native(path_).constData(), "tmpfs", MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV,
                 nullptr) == 0;
}

void TinyDisk::makeWritable() {
  if (mounted_) ::mount("tmpfs", native(path_).constData(), "tmpfs", MS_REMOUNT | MS_NOSUID | MS_NODEV, nullptr);
}
