#pragma once
#include "app/services/DayRecord.h"
#include "app/services/ServiceTrace.h"

#include <QString>
#include <functional>
#include <map>
#include <optional>
#include <vector>

// What the shell asks of the day graph and of conversation documents. The
// default builds nothing.
class DayGraphService : public TracedService {
 public:
  virtual void voiceBeat(const QString& root) { (void)root; note("graph.voiceBeat"); }
  virtual void nameRoomNow(const QString& root, const std::vector<DayLine>& lines,
                           std::function<void(std::map<double, QString>)> done) {
    (void)root, (void)lines, (void)done;
    note("graph.nameRoomNow");
  }
  virtual void keepConversationsCurrent(bool force) { (void)force; note("graph.keepConversationsCurrent"); }
  virtual void keepDocsCurrent() { note("docs.keepDocsCurrent"); }
  virtual void maybeOfferYesterday() { note("docs.maybeOfferYesterday"); }
  // The console's "voice-candidates": who a day's unnamed voice may be.
  virtual void voiceCandidates(const QString& name, const std::optional<QString>& label,
                               const std::optional<QString>& day) {
    (void)name, (void)label, (void)day;
    note("graph.voiceCandidates");
  }
};
