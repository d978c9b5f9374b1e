#pragma once
#include "selftest/SelfTestReport.h"

#include <QJsonObject>
#include <QSize>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <set>
#include <vector>

class Accessibility;
class QImage;
class TextRecognizer;
class TopLevelWindows;

// Who is on a call: names read from the call window (accessibility
// descriptions of the participant list, or recognised text of a gallery),
// merged pass by pass into the call's roster, and the roster files beside the
// day's live feed (`roster.json`, `roster-new.jsonl`).
namespace RosterCapture {
struct Person {
  QString name;
  double firstSeen = 0;
  double lastSeen = 0;
  QString source;  // "ax" or "ocr"
  int passes = 0;
  bool operator==(const Person&) const = default;
};

struct Call {
  double callStart = 0;
  std::optional<QString> event;
  QString app;
  double updated = 0;
  int passes = 0;
  std::vector<Person> people;
  bool operator==(const Call&) const = default;
};

QJsonObject toJson(const Call& call);
std::optional<Call> callFromJson(const QJsonObject& o);

inline constexpr double everySeconds = 30.0;
const std::set<QString>& controlWords();
const std::set<QString>& particles();

QString key(const QString& s);
std::optional<QString> clean(const QString& s);
std::optional<QString> nameFromDescription(const QString& d);
std::optional<QString> nameFromLine(const QString& l);
QStringList names(const QStringList& descriptions);  // names(fromDescriptions:)
QStringList namesFromLines(const QStringList& lines);
bool sameByOneLetter(const QString& known, const QString& other);
// Merges one reading into the roster; answers the names seen for the first time.
QStringList pass(Call& call, const QStringList& names, const QString& source, double now);
QString dayDir(const QString& liveCallsDir, double t);
// Replaces the call's record in `roster.json` (atomic) and appends one line
// per fresh name to `roster-new.jsonl`. Failures are silent.
void save(const Call& call, const QStringList& fresh, const QString& dir);

// Reading a call window.
struct Readers {
  const Accessibility* accessibility = nullptr;
  const TopLevelWindows* windows = nullptr;
  const TextRecognizer* text = nullptr;
};
// The accessibility descriptions of the meeting app's windows, or none.
QStringList zoomDescriptions(const Accessibility& accessibility);
// The names on a picture of the meeting window when it shows a gallery.
QStringList ocrCallWindow(const TopLevelWindows& windows, const TextRecognizer& text);
// The capture size of a window of `width` x `height`: two pixels a point,
// at most 3840 pixels wide.
QSize captureSize(int width, int height);
bool looksLikeGallery(const QStringList& lines);
// A 1600 x 900 picture of one tile per name, four to a row.
QImage drawGallery(const QStringList& names);

// The roster fixtures. `note` takes a line that is no check (a measurement
// that could not be made). `screenshots` is the folder of the two stored
// gallery pages; empty or missing, that check is not measured.
void selftest(const SelfTestCheck& check, const std::function<void(const QString&)>& note,
              const TextRecognizer& text, const QString& screenshots = {});
}  // namespace RosterCapture
