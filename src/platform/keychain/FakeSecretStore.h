/*
 * An in-memory secret store keyed by (service, account) and guarded by one mutex. Setting a value
 * replaces the old one, an empty value deletes it, and `locked` turns set and remove into no-ops
 * and makes get answer none.
 */
#pragma once
#include "platform/keychain/SecretStore.h"

#include <map>
#include <mutex>
#include <utility>

// In-memory store with the same rules as the real one; `locked` makes every
// call fail the way a locked keyring does.
class FakeSecretStore final : public SecretStore {
 public:
  bool locked = false;
  bool available() const override { return !locked; }
  void set(const QString& service, const QString& account, const QString& value) override {
    std::lock_guard<std::mutex> g(lock_);
    if (locked) return;
    // Erasing first means an empty value leaves no item behind rather than storing an empty one.
    items_.erase({service, account});
    if (!value.isEmpty()) items_[{service, account}] = value;
  }
  std::optional<QString> get(const QString& service, const QString& account) const override {
    std::lock_guard<std::mutex> g(lock_);
    if (locked) return std::nullopt;
    auto it = items_.find({service, account});
    if (it == items_.end()) return std::nullopt;
    return it->second;
  }
  void remove(const QString& service, const QString& account) override {
    std::lock_guard<std::mutex> g(lock_);
    if (!locked) items_.erase({service, account});
  }
  // The number of stored items, which is counted even while `locked` is set.
  std::size_t count() const {
    std::lock_guard<std::mutex> g(lock_);
    return items_.size();
  }

 private:
  mutable std::mutex lock_;
  std::map<std::pair<QString, QString>, QString> items_;
};
