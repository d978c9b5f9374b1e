#pragma once
#include <QString>
#include <QStringList>
#include <optional>

// Word tokens of a text, and the words of a phrase that covering texts do
// not hold. Shared by the layered baseline, the microphone hold and the
// call checks; no state, any thread.
namespace LayerCover {
// Lower-cased runs of letters, marks and numbers: "Don't stop, Jay-Z!"
// gives don, t, stop, jay, z.
QStringList tokens(const QString& text);
// The stretches of `phrase` that no covering text holds, joined by " … ";
// none when nothing counts as missed. Inside a phrase a stretch needs `run`
// worded words in a row; at its head or tail 3 are enough.
std::optional<QString> missed(const QString& phrase, const QStringList& cover, int run);
}  // namespace LayerCover
