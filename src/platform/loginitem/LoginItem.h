#pragma once
#include <QString>
#include <optional>

// Starting the application when the owner logs in. Only an installed copy may
// register itself: a copy run from a build folder would leave the login
// pointing at a folder that comes and goes.
class LoginItem {
 public:
  enum class Status { notRegistered, enabled, requiresApproval, notFound };
  enum class Outcome { accepted, refused, failed };
  struct Change {
    Outcome outcome = Outcome::refused;
    QString error;  // what went wrong, when it failed
  };
  virtual ~LoginItem() = default;

  // None when this copy may not ask (not an installed copy; logged once).
  virtual std::optional<Status> status() = 0;
  // Refused when this copy may not ask (logged once per operation).
  virtual Change registerItem() = 0;
  virtual Change unregisterItem() = 0;
};

// The one rule of what counts as an installed copy: the executable sits in
// `<prefix>/bin` beside the resource folder `<prefix>/share/quillon`, as the
// installation lays it out.
bool isInstalledCopy(const QString& executablePath);
