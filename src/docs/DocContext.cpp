/*
 * Holds one process-wide Context behind a mutex. Both setting and reading fill in the empty model
 * and the system clock, so a reader gets them even if setContext was never called.
 */
#include "docs/DocContext.h"

#include "core/Clock.h"
#include "platform/model/LanguageModel.h"

#include <mutex>

namespace ConversationDocs {
namespace {
std::mutex lock;
Context& stored() {
  static Context c;
  return c;
}
}  // namespace

void setContext(Context c) {
  if (!c.model) c.model = LanguageModel::none();
  if (!c.now) c.now = [] { return SystemClock::shared().now(); };
  std::lock_guard<std::mutex> g(lock);
  stored() = std::move(c);
}

Context context() {
  std::lock_guard<std::mutex> g(lock);
  Context c = stored();
  if (!c.model) c.model = LanguageModel::none();
  if (!c.now) c.now = [] { return SystemClock::shared().now(); };
  return c;
}
}  // namespace ConversationDocs
