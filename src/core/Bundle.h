#pragma once
#include <QString>

// The application's identity. Queue labels and D-Bus names derive from it.
namespace Bundle {
inline constexpr char kId[] = "io.quillon.Quillon";
inline constexpr char kName[] = "Quillon";
// D-Bus object path matching the bundle identifier.
inline constexpr char kObjectPath[] = "/io/quillon/Quillon";

inline QString id() { return QString::fromLatin1(kId); }
// "<bundle id>.<name>", the form of every queue label and broadcast name.
inline QString label(const QString& name) { return id() + QLatin1Char('.') + name; }
}  // namespace Bundle

// The PATH handed to outside tools and engine scripts.
inline constexpr char kChildPath[] = "/usr/local/bin:/usr/bin:/bin:/usr/local/sbin:/usr/sbin:/sbin";
// The day record's ffmpeg/ffprobe runs use the shorter PATH.
inline constexpr char kDayRecordChildPath[] = "/usr/local/bin:/usr/bin:/bin";
