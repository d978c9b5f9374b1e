/*
 * Formats and writes log lines. formatLog walks a printf-style format, copying plain text and, for
 * each conversion, taking the next argument and rendering it itself (%@, %s, %c) or through
 * snprintf with a spec rebuilt from the flags, width and precision. logLine hands the text to the
 * installed sink under the shared lock and then, whether or not a sink exists, writes it with a
 * newline to the standard-error descriptor.
 */
#include "core/Log.h"

#include "core/Files.h"

#include <atomic>
#include <cstdio>
#include <shared_mutex>
#include <unistd.h>

namespace {
// Lines are written to the sink under a shared lock and the sink is changed
// under the exclusive one: once setSink returns, no thread still writes to
// the sink it replaced, so its owner may destroy it even while late threads
// (an encoder's waiter, a pool task) go on logging.
std::shared_mutex gSinkLock;
LogSink* gSink = nullptr;
std::atomic<int> gStderrFd{STDERR_FILENO};

// Doubles use 17 significant digits, enough to read back the same double.
QString argAsText(const LogArg& a) {
  return std::visit(
      [](const auto& x) -> QString {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, QString>) return x;
        else if constexpr (std::is_same_v<T, double>) return QString::number(x, 'g', 17);
        else return QString::number(x);
      },
      a.v);
}

// A text that is not a number gives 0, toLongLong's failure value.
long long argAsInt(const LogArg& a) {
  return std::visit(
      [](const auto& x) -> long long {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, QString>) return x.toLongLong();
        else return static_cast<long long>(x);
      },
      a.v);
}

double argAsDouble(const LogArg& a) {
  return std::visit(
      [](const auto& x) -> double {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, QString>) return x.toDouble();
        else return static_cast<double>(x);
      },
      a.v);
}
}  // namespace

namespace AppLog {
void setSink(LogSink* sink) {
  std::unique_lock<std::shared_mutex> g(gSinkLock);
  gSink = sink;
}
LogSink* sink() {
  std::shared_lock<std::shared_mutex> g(gSinkLock);
  return gSink;
}
// Any negative value, not only -1, restores descriptor 2.
void setStderrFd(int fd) { gStderrFd.store(fd < 0 ? STDERR_FILENO : fd); }
}  // namespace AppLog

QString formatLog(const QString& format, std::initializer_list<LogArg> args) {
  QString out;
  out.reserve(format.size() + 16);
  auto next = args.begin();
  const qsizetype n = format.size();
  for (qsizetype i = 0; i < n; ++i) {
    const QChar c = format.at(i);
    if (c != QLatin1Char('%')) {
      out += c;
      continue;
    }
    // '%%' prints one percent sign and takes no argument.
    if (i + 1 < n && format.at(i + 1) == QLatin1Char('%')) {
      out += QLatin1Char('%');
      ++i;
      continue;
    }
    // %[flags][width][.precision][length]conversion
    const qsizetype start = i;
    qsizetype j = i + 1;
    QByteArray spec("%");
    while (j < n && QStringLiteral("-+ 0#").contains(format.at(j))) spec += format.at(j++).toLatin1();
    while (j < n && format.at(j).isDigit()) spec += format.at(j++).toLatin1();
    if (j < n && format.at(j) == QLatin1Char('.')) {
      spec += '.';
      ++j;
      while (j < n && format.at(j).isDigit()) spec += format.at(j++).toLatin1();
    }
    while (j < n && QStringLiteral("hlqLzjt").contains(format.at(j))) ++j;
    if (j >= n) {  // a dangling percent sign prints as written
      out += format.mid(i);
      break;
    }
    const char conv = format.at(j).toLatin1();
    i = j;
    // An unknown conversion is copied as written, flags and all, and takes no argument.
    if (!QByteArrayLiteral("@sdiuxXocfFeEgGaA").contains(conv)) {
      out += format.mid(start, j - start + 1);
      continue;
    }
    if (next == args.end()) continue;
    const LogArg& arg = *next++;
    char buf[512];
    switch (conv) {
      case '@':
      case 's': {
        // Width and precision apply to the text itself.
        QString text = argAsText(arg);
        const QByteArray s = spec.mid(1);
        const int dot = s.indexOf('.');
        // Precision truncates the text: '%.3s' of "abcdef" gives "abc".
        if (dot >= 0) text.truncate(s.mid(dot + 1).toInt());
        QByteArray w = dot >= 0 ? s.left(dot) : s;
        const bool left = w.contains('-');
        w.replace("-", "").replace("0", "");
        const int width = w.toInt();
        // Padding uses spaces only, on the right when '-' is given: '%-5s' of "ab" gives "ab" and
        // three spaces.
        if (text.size() < width) {
          const QString pad(width - text.size(), QLatin1Char(' '));
          text = left ? text + pad : pad + text;
        }
        out += text;
        break;
      }
      case 'c':
        // The integer is cut to one UTF-16 unit.
        out += QChar(static_cast<char16_t>(argAsInt(arg)));
        break;
      case 'd':
      case 'i':
        // The spec gains 'lld' for the long long argument: '%05d' with 42 becomes "%05lld" and
        // prints "00042".
        std::snprintf(buf, sizeof buf, (spec + "lld").constData(), argAsInt(arg));
        out += QString::fromLatin1(buf);
        break;
      case 'u':
      case 'x':
      case 'X':
      case 'o':
        // The letter is kept after 'll': '%x' with 255 becomes "%llx" and prints "ff"; a negative
        // prints as its 64-bit two's-complement value.
        std::snprintf(buf, sizeof buf, (spec + "ll" + conv).constData(),
                      static_cast<unsigned long long>(argAsInt(arg)));
        out += QString::fromLatin1(buf);
        break;
      default:
        // Floating conversions take the double as is: '%.2f' with 3.14159 prints "3.14".
        std::snprintf(buf, sizeof buf, (spec + conv).constData(), argAsDouble(arg));
        out += QString::fromLatin1(buf);
        break;
    }
  }
  return out;
}

void logLine(const QString& text) {
  {
    std::shared_lock<std::shared_mutex> g(gSinkLock);
    // Held only for the sink write, so setSink waits for it but the standard-error write does not.
    if (gSink && gSink->defaultLevelEnabled()) gSink->write(text);
  }
  QByteArray bytes = text.toUtf8();
  bytes.append('\n');
  // One write call for the whole line; more only if the kernel took part of it.
  Files::writeAll(gStderrFd.load(), bytes.constData(), bytes.size());
}
