#pragma once
#include <QString>
#include <optional>

// Generic-password items keyed by (service, account). Failures are silent:
// a locked or missing store reads as "not set".
class SecretStore {
 public:
  virtual ~SecretStore() = default;
  virtual bool available() const = 0;
  virtual void set(const QString& service, const QString& account, const QString& value) = 0;
  virtual std::optional<QString> get(const QString& service, const QString& account) const = 0;
  virtual void remove(const QString& service, const QString& account) = 0;
};
