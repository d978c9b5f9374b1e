#pragma once
#include "platform/web/WebConsole.h"
#include "support/TestEnv.h"

#include <QImage>
#include <QSet>
#include <QVariant>

// Evaluates a script in the page and waits for its answer.
inline QVariant ask(WebConsole& web, const QString& script) {
  QVariant answer;
  bool done = false;
  web.evaluate(script, [&](const QVariant& v) {
    answer = v;
    done = true;
  });
  TestEnv::waitFor([&] { return done; }, 10000);
  return answer;
}

// Colours in a picture, every `step` pixels: a blank render has one or two.
inline int distinctColours(const QImage& image, int step = 1) {
  QSet<QRgb> colours;
  for (int y = 0; y < image.height(); y += step)
    for (int x = 0; x < image.width(); x += step) colours.insert(image.pixel(x, y));
  return static_cast<int>(colours.size());
}
