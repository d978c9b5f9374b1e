#pragma once
#include <QString>
#include <utility>
#include <vector>

// The application's icons and the status item's halo styles the owner can
// choose: (key, label) pairs in the order the settings page lists them.
namespace Icons {
using Choices = std::vector<std::pair<QString, QString>>;
const Choices& kIcons();
const Choices& kHaloStyles();
}  // namespace Icons
