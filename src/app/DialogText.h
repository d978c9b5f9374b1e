#pragma once
#include <QString>

// What a modal question says: its title, message and the two buttons.
struct DialogText {
  QString title;
  QString message;
  QString confirm;
  QString cancel;
  bool destructive = false;  // the confirm button destroys something
};
