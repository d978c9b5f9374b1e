/*
 * Test recognizer that answers `answer` for any picture and counts calls across threads.
 */
#pragma once
#include "platform/vision/TextRecognizer.h"

#include <atomic>

class FakeTextRecognizer final : public TextRecognizer {
 public:
  QStringList answer;
  mutable std::atomic<int> calls{0};
  QStringList lines(const QImage&) const override {
    ++calls;
    return answer;
  }
};
