/*
 * Shows a blocking message box and returns true only when the confirm button was pressed. A
 * destructive question gets a warning icon and the destructive role.
 */
#include "app/ConfirmDialog.h"

#include <QMessageBox>
#include <QPushButton>

namespace ConfirmDialog {
bool run(const DialogText& text) {
  QMessageBox box(text.destructive ? QMessageBox::Warning : QMessageBox::Question, text.title, text.message);
  QPushButton* confirm = box.addButton(text.confirm, text.destructive ? QMessageBox::DestructiveRole : QMessageBox::AcceptRole);
  QPushButton* cancel = box.addButton(text.cancel, QMessageBox::RejectRole);
  // Cancel is both default and escape button, so Enter or Escape give false.
  box.setDefaultButton(cancel);
  box.setEscapeButton(cancel);
  box.exec();
  return box.clickedButton() == confirm;
}
}  // namespace ConfirmDialog
