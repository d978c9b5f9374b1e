#include "dayrecord/Confidential.h"

#include <mutex>

namespace {
std::mutex lock;
Confidential::Covers answer;
}  // namespace

namespace Confidential {
void setCovers(Covers covers) {
  std::lock_guard<std::mutex> guard(lock);
  answer = std::move(covers);
}

bool covers(double from, double to, const std::optional<QString>& root) {
  Covers copy;
  {
    std::lock_guard<std::mutex> guard(lock);
    copy = answer;
  }
  return copy && copy(from, to, root);
}
}  // namespace Confidential
