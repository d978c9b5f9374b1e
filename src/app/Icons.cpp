/*
 * Holds the fixed choice lists behind Icons::kIcons and Icons::kHaloStyles: eight application
 * icons and five halo styles, each a key with its label.
 */
#include "app/Icons.h"

namespace Icons {
const Choices& kIcons() {
  // A function-local static is built once, on the first call, and the same reference is answered
  // afterwards; these keys also name the PNG files IconThumbs reads.
  static const Choices list{
      {QStringLiteral("rings-black"), QStringLiteral("Rings black")},
      {QStringLiteral("rings-ivory"), QStringLiteral("Rings ivory")},
      {QStringLiteral("rings-slate"), QStringLiteral("Rings slate")},
      {QStringLiteral("rings-charcoal"), QStringLiteral("Rings charcoal")},
      {QStringLiteral("fan-black"), QStringLiteral("Fan black")},
      {QStringLiteral("fan-ivory"), QStringLiteral("Fan ivory")},
      {QStringLiteral("fan-slate"), QStringLiteral("Fan slate")},
      {QStringLiteral("fan-charcoal"), QStringLiteral("Fan charcoal")}};
  return list;
}

const Choices& kHaloStyles() {
  static const Choices list{{QStringLiteral("A"), QStringLiteral("Soft halo")},
                            {QStringLiteral("B"), QStringLiteral("Ring")},
                            {QStringLiteral("C"), QStringLiteral("Tight glow")},
                            {QStringLiteral("D"), QStringLiteral("Backplate")},
                            {QStringLiteral("E"), QStringLiteral("Halo + dot")}};
  return list;
}
}  // namespace Icons
