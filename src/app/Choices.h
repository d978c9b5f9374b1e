/*
 * Holds the fixed menus for the icon and halo pickers. Each entry pairs a stored key with the
 * label shown, in picker order.
 */
#pragma once
#include <array>

// The owner's picks of application icon and recording halo, in the order the
// pickers show them: (key, label).
struct Choice {
  const char* key;
  const char* label;
};

// The icon keys pair a shape with a colour; the label is only for display.
inline constexpr std::array<Choice, 8> kIcons{{{"rings-black", "Rings black"},
                                               {"rings-ivory", "Rings ivory"},
                                               {"rings-slate", "Rings slate"},
                                               {"rings-charcoal", "Rings charcoal"},
                                               {"fan-black", "Fan black"},
                                               {"fan-ivory", "Fan ivory"},
                                               {"fan-slate", "Fan slate"},
                                               {"fan-charcoal", "Fan charcoal"}}};

// Halo keys are single letters; the labels say what each looks like.
inline constexpr std::array<Choice, 5> kHaloStyles{{{"A", "Soft halo"},
                                                    {"B", "Ring"},
                                                    {"C", "Tight glow"},
                                                    {"D", "Backplate"},
                                                    {"E", "Halo + dot"}}};
