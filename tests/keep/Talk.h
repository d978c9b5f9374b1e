#pragma once
// Conversations the keep/scrub tests share.
#include "keep/KeepScrub.h"

#include <initializer_list>
#include <vector>

namespace Talk {
inline std::vector<KeepScrub::Line> said(std::initializer_list<const char*> texts, const char* who = "You") {
  std::vector<KeepScrub::Line> out;
  for (const char* t : texts) out.push_back({QString::fromUtf8(who), QString::fromUtf8(t)});
  return out;
}

// Seven sentences of work: the rules keep it as work.
inline const std::vector<KeepScrub::Line>& work() {
  static const std::vector<KeepScrub::Line> lines = said({
      "We need to send the proposal to the client by Friday.",
      "Let's draft the pricing email and the contract.",
      "The board wants the budget numbers next week.",
      "I will follow up with the partner on the deal.",
      "Can you build the dashboard for the launch?",
      "We should schedule the strategy meeting for the team.",
      "Make sure the invoice goes to the customer tomorrow.",
  });
  return lines;
}

// The work, then personal lines, then an admission (index 10) and a
// password (index 11).
inline std::vector<KeepScrub::Line> riskTalk() {
  std::vector<KeepScrub::Line> lines = work();
  for (const KeepScrub::Line& l :
       said({"You're so mean to me, honestly.", "The refund posted to the card ending in 9062.",
             "The doctor said the scan looked fine.", "Keep it off the books and don't tell the insurer.",
             "My password is marlin7, write it down."}))
    lines.push_back(l);
  return lines;
}
}  // namespace Talk
