#pragma once
#include "app/DialogText.h"

// A modal question in a Qt message box, with no parent window.
namespace ConfirmDialog {
bool run(const DialogText& text);
}  // namespace ConfirmDialog
