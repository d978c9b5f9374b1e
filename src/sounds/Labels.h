#pragma once
#include <QStringList>

namespace Sounds {
// The trigger labels: a window is printed when one of these reaches the floor.
inline const QStringList BABY{QStringLiteral("baby_laughter"), QStringLiteral("baby_crying"),
                              QStringLiteral("babble"),        QStringLiteral("giggling"),
                              QStringLiteral("crying_sobbing"), QStringLiteral("children_shouting")};

// The reported labels: the triggers, then the sounds that explain a window.
inline const QStringList KEEP = BABY + QStringList{QStringLiteral("speech"), QStringLiteral("laughter"),
                                                   QStringLiteral("singing"), QStringLiteral("music"),
                                                   QStringLiteral("television"), QStringLiteral("silence")};
}  // namespace Sounds
