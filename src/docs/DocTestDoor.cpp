/*
 * Runs one document build and PDF export for a test command, refusing any root that resolves into
 * the live recordings folder. The callbacks share a State with the waiting loop through a shared
 * pointer. The loop turns the event loop in 200 ms slices until the PDF step reports back or the
 * time limit passes.
 */
#include "docs/DocTestDoor.h"

#include "docs/DocContext.h"
#include "docs/DocumentBuild.h"
#include "docs/PdfExport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>
#include <cmath>
#include <optional>

namespace DocTestDoor {
namespace {
QString real(const QString& path) {
  const QString absolute = QDir::cleanPath(QDir(path).absolutePath());
  const QString canonical = QFileInfo(absolute).canonicalFilePath();
  // A path that does not exist has no canonical form, so the cleaned absolute path is compared
  // instead.
  return canonical.isEmpty() ? absolute : canonical;
}
}  // namespace

bool isLive(const QString& root, const QString& liveRoot) {
  const QString r = real(root);
  const QString live = real(liveRoot);
  // The trailing slash keeps a sibling such as "/rec2" from counting as inside "/rec".
  return r == live || r.startsWith(live + QLatin1Char('/'));
}

int run(const QStringList& values, const QStringList& arguments, const Setup& setup) {
  const QString& root = values.at(0);
  const QString& key = values.at(1);
  const QString& target = values.at(2);
  if (isLive(root, setup.liveRoot)) {
    setup.print(QStringLiteral("refused: --doc-test runs on a copy, never the live recordings folder"));
    return 2;
  }
  // Held by the callbacks too: after the time limit the door returns while they may still come.
  struct State {
    QElapsedTimer started;
    bool finished = false;
    int status = 1;
  };
  auto state = std::make_shared<State>();
  state->started.start();
  // The engine folder is read from the context once, when the lambda is made.
  const auto makePdf = [state, setup, key, root, target, engine = ConversationDocs::context().engine] {
    const QStringList parts{QStringLiteral("notes"), QStringLiteral("summary"), QStringLiteral("clean"), QStringLiteral("raw")};
    ConversationDocs::pdf(*setup.printer, key, parts, root, engine, target, [state, setup](std::optional<QString> written) {
      setup.print(written ? QStringLiteral("pdf: ") + *written : QStringLiteral("pdf: FAILED"));
      state->status = written ? 0 : 1;
      state->finished = true;
    });
  };
  if (arguments.contains(QStringLiteral("--pdf-only"))) {
    makePdf();
  } else {
    // With --notes-only the polish limit is 0, so nothing is polished, but the notes step still
    // runs.
    const int limit = arguments.contains(QStringLiteral("--notes-only")) ? 0 : ConversationDocs::defaultPolishLimit;
    ConversationDocs::build(key, root, limit, {}, [state, setup, makePdf](bool changed) {
      setup.print(QStringLiteral("build: changed=%1 in %2s")
                      .arg(changed ? QStringLiteral("true") : QStringLiteral("false"))
                      .arg(state->started.elapsed() / 1000));
      makePdf();
    });
  }
  while (!state->finished && state->started.elapsed() < limitSeconds * 1000) {
    QEventLoop slice;
    QTimer::singleShot(200, &slice, &QEventLoop::quit);
    slice.exec();
  }
  // On timeout the exit code is 1, even if the PDF is written later.
  return state->finished ? state->status : 1;
}
}  // namespace DocTestDoor
