#pragma once
#include "platform/model/LanguageModel.h"

#include <functional>
#include <mutex>
#include <vector>

// A model for tests: answers with `reply` (an empty answer list by default)
// and keeps every request it was asked.
class FakeLanguageModel final : public LanguageModel {
 public:
  bool isAvailable = true;
  std::function<ModelReply(const ModelRequest&)> reply = [](const ModelRequest&) {
    return ModelReply::answer(QStringLiteral("{\"items\":[]}"));
  };

  bool available() override { return isAvailable; }
  ModelReply respond(const ModelRequest& request) override {
    std::function<ModelReply(const ModelRequest&)> answer;
    {
      std::lock_guard<std::mutex> g(lock_);
      requests_.push_back(request);
      answer = reply;
    }
    return answer(request);
  }
  std::vector<ModelRequest> requests() const {
    std::lock_guard<std::mutex> g(lock_);
    return requests_;
  }

 private:
  mutable std::mutex lock_;
  std::vector<ModelRequest> requests_;
};
