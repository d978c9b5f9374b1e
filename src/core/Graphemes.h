#pragma once
#include <QString>

// Lengths as a person counts characters: an accent written as its own code
// point, or a pair of surrogates, is one character, and a cut never splits one.
namespace Graphemes {
int count(const QString& text);
QString left(const QString& text, int characters);
}  // namespace Graphemes
