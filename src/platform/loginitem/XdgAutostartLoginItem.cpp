/*
 * Keeps the login item as an XDG autostart desktop entry in the config folder. Writing the Exec
 * value takes three levels in order: percent signs are doubled, words that need it are
 * double-quoted, and the whole line is string-escaped. execArguments undoes those levels in
 * reverse, so status can compare the entry's program with this copy. Every public operation first
 * passes mayAsk, which refuses copies that are not installed and logs each operation's refusal
 * only once.
 */
#include "platform/loginitem/XdgAutostartLoginItem.h"

#include "core/Bundle.h"
#include "core/Files.h"
#include "core/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>

namespace {
// Any of these characters in an argument, or an empty argument, forces the argument into double
// quotes.
const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#`()");

bool needsQuotes(const QString& arg) {
  // An empty argument is quoted so it survives as the word "" instead of disappearing.
  if (arg.isEmpty()) return true;
  for (const QChar c : arg)
    if (reserved.contains(c)) return true;
  return false;
}

// The quoting level: inside double quotes, ", `, $ and \ take a backslash.
QString quoted(const QString& arg) {
  QString out = QStringLiteral("\"");
  for (const QChar c : arg) {
    if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
      out += QLatin1Char('\\');
    out += c;
  }
  return out + QLatin1Char('"');
}

// The string level of every desktop-entry value, applied last.
QString stringEscaped(const QString& text) {
  // Only backslash, newline, tab and carriage return are escaped; spaces are left for the quoting
  // level.
  QString out;
  for (const QChar c : text) {
    if (c == QLatin1Char('\\')) out += QStringLiteral("\\\\");
    else if (c == QLatin1Char('\n')) out += QStringLiteral("\\n");
    else if (c == QLatin1Char('\t')) out += QStringLiteral("\\t");
    else if (c == QLatin1Char('\r')) out += QStringLiteral("\\r");
    else out += c;
  }
  return out;
}

std::optional<QString> stringUnescaped(const QString& text) {
  QString out;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c != QLatin1Char('\\')) {
      out += c;
      continue;
    }
    // A backslash at the very end has nothing to escape, so the value is malformed.
    if (++i == text.size()) return std::nullopt;
    switch (text[i].unicode()) {
      case '\\': out += QLatin1Char('\\'); break;
      case 'n': out += QLatin1Char('\n'); break;
      case 't': out += QLatin1Char('\t'); break;
      case 'r': out += QLatin1Char('\r'); break;
      case 's': out += QLatin1Char(' '); break;
      // For example, \" stays \" so that the quoting level can still read it as an escaped quote.
      default:  // not a string escape: kept for the quoting level
        out += QLatin1Char('\\');
        out += text[i];
    }
  }
  return out;
}

// "%%" is a literal percent sign; other field codes stand for nothing here.
QString fieldCodesExpanded(const QString& arg) {
  QString out;
  for (qsizetype i = 0; i < arg.size(); ++i) {
    if (arg[i] != QLatin1Char('%')) {
      out += arg[i];
      continue;
    }
    // A % followed by a letter drops both characters, and a trailing lone % is dropped. For
    // example, "50%%" gives "50%" and "a%fb" gives "ab".
    if (++i < arg.size() && arg[i] == QLatin1Char('%')) out += QLatin1Char('%');
  }
  return out;
}

QString entryText(const QString& exec) {
  // The Exec value passed in must already be escaped, since it is inserted unchanged.
  return QStringLiteral(
             "[Desktop Entry]\n"
             "Type=Application\n"
             "Name=Quillon\n"
             "Comment=Keeps a private record of your spoken day\n"
             "Exec=%1\n"
             "Terminal=false\n"
             "X-GNOME-Autostart-enabled=true\n")
      .arg(exec);
}

// The keys of the [Desktop Entry] group.
QMap<QString, QString> entryKeys(const QByteArray& bytes) {
  // Only keys inside the [Desktop Entry] group count. A repeated key keeps its last value, and
  // lines without '=' or starting with '=' are skipped.
  QMap<QString, QString> keys;
  bool inEntry = false;
  for (const QString& raw : QString::fromUtf8(bytes).split(QLatin1Char('\n'))) {
    const QString line = raw.trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
    if (line.startsWith(QLatin1Char('['))) {
      inEntry = line == QLatin1String("[Desktop Entry]");
      continue;
    }
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (inEntry && eq > 0) keys.insert(line.left(eq).trimmed(), line.mid(eq + 1).trimmed());
  }
  return keys;
}
}  // namespace

XdgAutostartLoginItem::XdgAutostartLoginItem(QString executablePath, QString configHome)
    : exe_(std::move(executablePath)), configHome_(std::move(configHome)) {}

QString XdgAutostartLoginItem::entryPath() const {
  // For example, configHome "/home/u/.config" gives "/home/u/.config/autostart/<bundle
  // id>.desktop".
  return configHome_ + QStringLiteral("/autostart/") + Bundle::id() + QStringLiteral(".desktop");
}

// Percent signs are doubled before quoting, and string escaping comes last. For example, "/opt/My
// App/bin/quillon" becomes "\"/opt/My App/bin/quillon\"", and "/a%b" becomes /a%%b without quotes
// because % is not reserved.
QString XdgAutostartLoginItem::execLine(const QStringList& arguments) {
  QStringList words;
  for (const QString& arg : arguments) {
    QString word = arg;
    word.replace(QLatin1Char('%'), QStringLiteral("%%"));
    words << (needsQuotes(word) ? quoted(word) : word);
  }
  return stringEscaped(words.join(QLatin1Char(' ')));
}

std::optional<QStringList> XdgAutostartLoginItem::execArguments(const QString& value) {
  // String escapes are undone first; the loop below then splits words on unquoted spaces and tabs
  // and handles backslash escapes inside quotes.
  const std::optional<QString> text = stringUnescaped(value);
  if (!text) return std::nullopt;
  QStringList args;
  QString word;
  bool inWord = false, inQuotes = false;
  for (qsizetype i = 0; i < text->size(); ++i) {
    const QChar c = text->at(i);
    if (inQuotes) {
      if (c == QLatin1Char('"')) inQuotes = false;
      else if (c == QLatin1Char('\\') && i + 1 < text->size()) word += text->at(++i);
      else word += c;
    } else if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
      if (inWord) args << fieldCodesExpanded(word);
      word.clear();
      inWord = false;
    } else if (c == QLatin1Char('"')) {
      // Marking the word started here lets "" produce an empty argument.
      inQuotes = inWord = true;
    } else {
      word += c;
      inWord = true;
    }
  }
  // An unterminated quote makes the value malformed. For example, "\"/opt/My App/q\" --x" gives
  // ["/opt/My App/q", "--x"].
  if (inQuotes) return std::nullopt;
  if (inWord) args << fieldCodesExpanded(word);
  return args;
}

bool XdgAutostartLoginItem::mayAsk(const char* operation) {
  if (isInstalledCopy(exe_)) return true;
  // The set records operation names, so each operation is logged once per object.
  if (refusalsLogged_.insert(QString::fromLatin1(operation)).second)
    NSLog("[login-gate] skipped %@ %@: not an installed copy (%@)", operation, "mainApp", exe_);
  return false;
}

std::optional<LoginItem::Status> XdgAutostartLoginItem::status() {
  if (!mayAsk("status")) return std::nullopt;
  const std::optional<QByteArray> bytes = Files::read(entryPath());
  // No readable entry file means the item is not registered.
  if (!bytes) return Status::notRegistered;
  const QMap<QString, QString> keys = entryKeys(*bytes);
  if (keys.value(QStringLiteral("Hidden")) == QLatin1String("true") ||
      keys.value(QStringLiteral("X-GNOME-Autostart-enabled")) == QLatin1String("false"))
    return Status::notRegistered;
  const std::optional<QStringList> args = execArguments(keys.value(QStringLiteral("Exec")));
  // An entry whose Exec value is malformed or empty exists but does not start anything that can be
  // identified.
  if (!args || args->isEmpty()) return Status::notFound;
  // An entry for another copy does not start this one.
  const QString target = QFileInfo(args->first()).canonicalFilePath();
  return !target.isEmpty() && target == QFileInfo(exe_).canonicalFilePath() ? Status::enabled : Status::notFound;
}

LoginItem::Change XdgAutostartLoginItem::registerItem() {
  if (!mayAsk("register")) return {Outcome::refused, {}};
  const QString path = entryPath();
  // The absolute path is written, so the entry does not depend on the working directory at login.
  const QString exe = QFileInfo(exe_).absoluteFilePath();
  // The autostart folder is created if needed, and an atomic write replaces any earlier entry in
  // one step.
  if (!Files::ensurePrivateDir(QFileInfo(path).absolutePath()) ||
      !Files::writeAtomically(path, entryText(execLine({exe})).toUtf8()))
    return {Outcome::failed, QStringLiteral("could not write ") + path};
  return {Outcome::accepted, {}};
}

LoginItem::Change XdgAutostartLoginItem::unregisterItem() {
  if (!mayAsk("unregister")) return {Outcome::refused, {}};
  const QString path = entryPath();
  // An entry that is already gone still counts as accepted, so unregistering twice is harmless.
  if (QFileInfo::exists(path) && !QFile::remove(path))
    return {Outcome::failed, QStringLiteral("could not remove ") + path};
  return {Outcome::accepted, {}};
}
