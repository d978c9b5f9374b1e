#pragma once
#include "app/services/Calendars.h"
#include "app/services/Calls.h"
#include "app/services/Capture.h"
#include "app/services/Console.h"
#include "app/services/DayGraph.h"
#include "app/services/DayRecord.h"
#include "app/services/Keep.h"
#include "app/services/Others.h"
#include "prompter/PrompterService.h"

#include <memory>

// The neighbours of the shell, handed to the delegate at construction. Each
// pointer is set; a subsystem not built yet is its do-nothing default.
struct Services {
  Capture* capture = nullptr;
  DayRecord* day = nullptr;
  Calls* calls = nullptr;
  Keep* keep = nullptr;
  DayGraphService* graph = nullptr;
  Calendars* calendars = nullptr;
  Console* console = nullptr;
  Engine* engine = nullptr;
  Segments* segments = nullptr;
  Attention* attention = nullptr;
  Handoff* handoff = nullptr;
  Account* account = nullptr;
  Updater* updater = nullptr;
  Permissions* permissions = nullptr;
  PrompterService* prompter = nullptr;
  ServiceTrace* trace = nullptr;
};

// Owns a default for every service; a caller replaces single pointers of
// `services()` with its own implementations.
class DefaultServices {
 public:
  explicit DefaultServices(ServiceTrace* trace = nullptr);
  Services& services() { return s_; }

 private:
  Capture capture_;
  DayRecord day_;
  Calls calls_;
  Keep keep_;
  DayGraphService graph_;
  Calendars calendars_;
  Console console_;
  Engine engine_;
  Segments segments_;
  Attention attention_;
  Handoff handoff_;
  Account account_;
  Updater updater_;
  Permissions permissions_;
  PrompterService prompter_;
  Services s_;
};
