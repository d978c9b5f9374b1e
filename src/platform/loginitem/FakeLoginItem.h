#pragma once
#include "platform/loginitem/LoginItem.h"

#include <QStringList>

// A login item whose answers the test sets; every request is recorded.
class FakeLoginItem final : public LoginItem {
 public:
  bool installed = true;
  // What the system makes of a registration: held for approval, or an error.
  bool holdsForApproval = false;
  QString error;
  Status current = Status::notRegistered;
  QStringList requests;

  std::optional<Status> status() override {
    if (!installed) return std::nullopt;
    return current;
  }
  Change registerItem() override { return change(QStringLiteral("register"), Status::enabled); }
  Change unregisterItem() override { return change(QStringLiteral("unregister"), Status::notRegistered); }

 private:
  Change change(const QString& what, Status next) {
    requests << what;
    if (!installed) return {Outcome::refused, {}};
    if (!error.isEmpty()) return {Outcome::failed, error};
    current = next == Status::enabled && holdsForApproval ? Status::requiresApproval : next;
    return {Outcome::accepted, {}};
  }
};
