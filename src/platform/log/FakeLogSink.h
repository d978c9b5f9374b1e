/*
 * A log sink for tests that keeps every written line in order under a mutex; `enabled` controls
 * what defaultLevelEnabled reports.
 */
#pragma once
#include "core/Log.h"

#include <QStringList>
#include <mutex>

class FakeLogSink final : public LogSink {
 public:
  bool enabled = true;
  bool defaultLevelEnabled() const override { return enabled; }
  void write(const QString& line) override {
    std::lock_guard<std::mutex> g(lock_);
    lines_.append(line);
  }
  QStringList lines() const {
    std::lock_guard<std::mutex> g(lock_);
    return lines_;
  }

 private:
  mutable std::mutex lock_;
  QStringList lines_;
};
