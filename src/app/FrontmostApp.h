#pragma once
#include "platform/windows/ActiveWindow.h"

#include <QString>
#include <optional>

// The application in front, named as the audio scene names applications
// (through its table of Linux clients): the active window's executable.
namespace FrontmostApp {
std::optional<QString> bundle(const ActiveWindow& windows);
// The name of a process's executable ("zoom"); empty when it is gone.
QString binaryOf(pid_t pid);
}  // namespace FrontmostApp
