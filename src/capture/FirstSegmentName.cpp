#include "capture/FirstSegmentName.h"

#include "capture/SegmentEncoder.h"
#include "core/Log.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

bool moveNoReplace(const QString& from, const QString& to) {
  const QByteArray a = QFile::encodeName(from), b = QFile::encodeName(to);
  if (::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL) return false;
  // A file system without the flag: a hard link fails on an existing name too.
  if (::link(a.constData(), b.constData()) != 0) return false;
  ::unlink(a.constData());
  return true;
}

void FirstSegmentName::wrote(double now, double first) {
  if (!pending || firstWrite) return;
  firstWrite = now;
  firstSample = first;
  searchedTo = std::floor(now);
}

bool FirstSegmentName::settle(double now) {
  if (!pending) return true;
  if (!firstWrite) return false;
  // The encoder opened its file at or after the first write; the name of the
  // second we last looked at is looked at again, as it may have opened since.
  const double last = std::floor(now) + 1;
  double opened = -1;
  for (double s = searchedTo; s <= last && opened < 0; ++s)
    if (QFileInfo::exists(dir + QLatin1Char('/') + SegmentEncoder::fileName(s))) opened = s;
  searchedTo = std::floor(now);
  if (opened < 0) {
    if (now - *firstWrite > longestSearch) pending = false;
    return !pending;
  }
  pending = false;
  const QString name = SegmentEncoder::fileName(opened);
  found = name;
  for (double s = std::floor(firstSample); s < opened; ++s) {
    const QString wanted = SegmentEncoder::fileName(s);
    if (!moveNoReplace(dir + QLatin1Char('/') + name, dir + QLatin1Char('/') + wanted)) continue;
    found = wanted;
    NSLog(QStringLiteral("Quillon: capture: the encoder opened its first segment %1 s after the session's first "
                         "sample; %2 is now %3")
              .arg(opened - firstSample, 0, 'f', 1)
              .arg(name, wanted));
    break;
  }
  return true;
}
