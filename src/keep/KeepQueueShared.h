#pragma once
#include "core/Dispatch.h"
#include "keep/KeepQueue.h"

#include <QSet>
#include <map>
#include <mutex>

// What the queue's threads share. Work on the pool holds it, so a keep that
// outlives the queue object still finishes.
struct KeepQueue::Shared {
  explicit Shared(const Clock& clock);

  const Clock& clock;
  std::map<double, QString> lastFailure;  // a keep's start to why it last failed
  QSet<QString> heldBack;                 // ids told once that the failed list refused them
  std::mutex hooksLock;
  std::function<void(double, double, const QString&)> reconcile;
  std::function<std::optional<Gist>(const DayConversation&)> gistWho;
  // Last, so they finish their queued work before anything above goes.
  SerialQueue files;   // the two files, lastFailure, heldBack
  SerialQueue keeper;  // every keep of a span, one at a time, in the order asked

  // On `files`.
  std::optional<std::vector<KeepItem>> load(const QString& path);
  bool save(const std::vector<KeepItem>& items, const QString& path);
  void finish(const KeepItem& item, const QString& root);
  void retry(const KeepItem& item, const QString& root, double delay, bool count);
  bool moveToFailed(const KeepItem& item, const QString& root);
  // Off the main thread.
  Result process(const KeepItem& item, const QString& root);
  // On `keeper`.
  Result keepLocked(const Request& request);
  std::vector<DayLine> linesOf(const QString& root, double from, double to) const;
};
