/*
 * Takes the single-copy lock by opening the lock file and trying a non-blocking exclusive flock on
 * it; the descriptor stays open as long as the InstanceLock lives.
 */
#include "app/InstanceLock.h"

#include "core/Files.h"
#include "core/Log.h"

#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

std::unique_ptr<InstanceLock> InstanceLock::take(const QString& path) {
  Files::ensurePrivateDir(QFileInfo(path).absolutePath());
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    NSLog("Quillon: the lock file %@ cannot be opened (%@); not guarding against a second copy", path,
          QString::fromLocal8Bit(std::strerror(errno)));
    return std::unique_ptr<InstanceLock>(new InstanceLock(-1));
  }
  int rc;
  // Retried only while a signal interrupts the call; LOCK_NB makes it fail at once with
  // EWOULDBLOCK, instead of waiting, when another process holds the lock.
  do rc = ::flock(fd, LOCK_EX | LOCK_NB);
  while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    const int error = errno;
    ::close(fd);
    // Only a lock held elsewhere answers nullptr; every other failure answers an unheld lock, so
    // this copy still runs.
    if (error == EWOULDBLOCK) return nullptr;
    NSLog("Quillon: the lock file %@ cannot be locked (%@); not guarding against a second copy", path,
          QString::fromLocal8Bit(std::strerror(error)));
    return std::unique_ptr<InstanceLock>(new InstanceLock(-1));
  }
  return std::unique_ptr<InstanceLock>(new InstanceLock(fd));
}

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) ::close(fd_);
}
