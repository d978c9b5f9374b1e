/*
 * Converts between segment-file stamps and instants. The three patterns recognise the offset form,
 * the older form and a bare stamp. wallSeconds reads a stamp as if it were UTC, and moment,
 * splitOffset and writtenOffset each get an instant by subtracting an offset from that reading.
 * stamp and offsetStamp go the other way, from instant to text. zoneNamed, zoneId and
 * fixedOffsetId deal with zone identifiers, including the "GMT±hhmm" form.
 */
#include "segments/SegmentZones.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>
#include <QTime>
#include <cmath>
#include <cstdlib>

namespace {
const QRegularExpression& offsetForm() {
  // The offset form may end right after the offset. The older form needs a dot right after the
  // stamp, so an offset-form name never matches it.
  static const QRegularExpression re(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}_\\d{2}-\\d{2}-\\d{2}[+-]\\d{4}(\\.|$)"));
  return re;
}
const QRegularExpression& olderForm() {
  static const QRegularExpression re(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}_\\d{2}-\\d{2}-\\d{2}\\."));
  return re;
}
const QRegularExpression& wholeStamp() {
  static const QRegularExpression re(QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})_(\\d{2})-(\\d{2})-(\\d{2})$"));
  return re;
}

// Returns seconds east of UTC at the instant t.
int offsetAt(const QTimeZone& zone, qint64 t) {
  return zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(t, QTimeZone::utc()));
}

// The wall-clock reading as if it were UTC; nothing when it is no date and time.
std::optional<qint64> wallSeconds(const QString& stamp) {
  // The pattern is anchored at both ends, so only a 19-character stamp matches.
  const auto m = wholeStamp().match(stamp);
  if (!m.hasMatch()) return std::nullopt;
  const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
  const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
  // Rejects text shaped like a stamp that names no real date or time, such as a month of 13 or an
  // hour of 24.
  if (!date.isValid() || !time.isValid()) return std::nullopt;
  return QDateTime(date, time, QTimeZone::utc()).toSecsSinceEpoch();
}
}  // namespace

namespace SegmentZones {
const QTimeZone& utc() {
  // Builds a fixed zone with an offset of 0 seconds.
  static const QTimeZone zone(0);
  return zone;
}

QString stamp(double t, const QTimeZone& zone) {
  // Flooring takes fractions downward, including before 1970: -0.5 becomes -1.
  const auto secs = static_cast<qint64>(std::floor(t));
  return QDateTime::fromSecsSinceEpoch(secs, zone).toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
}

std::optional<double> moment(const QString& text, const QTimeZone& zone) {
  const auto wall = wallSeconds(text);
  if (!wall) return std::nullopt;
  const qint64 w = *wall;
  // Tries the offset in force a day before and a day after the reading. A candidate t = w - o is
  // kept only if the zone really has offset o at t. For example, with before = 3600 and after = 0
  // inside a repeated hour, both w - 3600 and w fit, and the earlier one is kept.
  const int before = offsetAt(zone, w - 86400);
  const int after = offsetAt(zone, w + 86400);
  std::optional<qint64> best;
  for (const int o : {before, after}) {
    const qint64 t = w - o;
    if (offsetAt(zone, t) == o && (!best || t < *best)) best = t;
  }
  // A reading inside a spring-forward gap: count it with the offset before the jump.
  return static_cast<double>(best.value_or(w - before));
}

QString offsetStamp(double t, const QTimeZone& zone) {
  // The offset is taken at the same floored second that stamp shows. For example, -16200 gives
  // "-0430".
  const int s = offsetAt(zone, static_cast<qint64>(std::floor(t)));
  const int a = std::abs(s);
  return stamp(t, zone) + (s < 0 ? QLatin1Char('-') : QLatin1Char('+')) +
         QStringLiteral("%1%2").arg(a / 3600, 2, 10, QLatin1Char('0')).arg((a % 3600) / 60, 2, 10, QLatin1Char('0'));
}

std::optional<Split> split(const QString& name) {
  if (!olderForm().match(name).hasMatch()) return std::nullopt;
  // The first 19 characters are the stamp, and the rest begins with the dot the pattern required.
  return Split{name.left(19), name.mid(19)};
}

std::optional<SplitOffset> splitOffset(const QString& name) {
  if (!offsetForm().match(name).hasMatch()) return std::nullopt;
  // The pattern checks only digits, so the date itself is validated here.
  const auto w = wallSeconds(name.left(19));
  if (!w) return std::nullopt;
  const QString field = name.mid(19, 5);
  const int hours = field.mid(1, 2).toInt();
  const int minutes = field.mid(3, 2).toInt();
  // "+0530", for example, gives 19800 seconds, and the instant is the wall reading minus 19800.
  if (hours > 14 || minutes > 59) return std::nullopt;
  const int sign = field.at(0) == QLatin1Char('-') ? -1 : 1;
  const qint64 offset = sign * (hours * 3600 + minutes * 60);
  // The 24-character stem is the 19-character stamp, then a sign and four digits.
  return SplitOffset{name.left(24), static_cast<double>(*w - offset), name.mid(24)};
}

std::optional<SplitAny> splitAny(const QString& name) {
  if (auto o = splitOffset(name)) return SplitAny{o->stem, o->suffix};
  if (auto s = split(name)) return SplitAny{s->stamp, s->suffix};
  return std::nullopt;
}

std::optional<int> writtenOffset(const QString& name, double birth) {
  const auto older = split(name);
  if (!older) return std::nullopt;
  const auto w = wallSeconds(older->stamp);
  if (!w) return std::nullopt;
  // For example, a stamp read as 12:00:05 UTC with a birth of 11:00:00 UTC gives d = 3605, which
  // rounds to 3600 and lies within 20 s of it, so the result is +3600.
  const double d = static_cast<double>(*w) - birth;
  const double offset = std::round(d / 900.0) * 900.0;  // offsets come in quarter hours
  // Written so that a birth time that is no number (NaN) fits nothing.
  if (!(std::fabs(d - offset) <= 20.0 && std::fabs(offset) <= 50400.0)) return std::nullopt;
  return static_cast<int>(offset);
}

std::optional<QTimeZone> zoneNamed(const QString& id) {
  // Only a signed offset is read here; a bare "GMT" and named zones go to Qt's own lookup below.
  static const QRegularExpression fixed(QStringLiteral("^GMT([+-])(\\d{2})(\\d{2})$"));
  if (const auto m = fixed.match(id); m.hasMatch()) {
    const int hours = m.captured(2).toInt();
    const int minutes = m.captured(3).toInt();
    if (hours > 14 || minutes > 59) return std::nullopt;
    const int sign = m.captured(1) == QLatin1String("-") ? -1 : 1;
    return QTimeZone(sign * (hours * 3600 + minutes * 60));
  }
  const QTimeZone zone(id.toUtf8());
  if (!zone.isValid()) return std::nullopt;
  return zone;
}

QString zoneId(const QTimeZone& zone) { return QString::fromUtf8(zone.id()); }

QString fixedOffsetId(int seconds) {
  // For example, -12600 gives "GMT-0330".
  if (seconds == 0) return QStringLiteral("GMT");
  const int a = std::abs(seconds);
  return QStringLiteral("GMT%1%2%3")
      .arg(seconds < 0 ? QLatin1Char('-') : QLatin1Char('+'))
      .arg(a / 3600, 2, 10, QLatin1Char('0'))
      .arg((a % 3600) / 60, 2, 10, QLatin1Char('0'));
}
}  // namespace SegmentZones
