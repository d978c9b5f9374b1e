/*
 * Builds the bundle of do-nothing services the shell starts with, and keeps the Screen Recording
 * request to one prompt per process. s_ holds the addresses of this object's own members, so those
 * pointers are valid only while this object lives.
 */
#include "app/services/Services.h"

#include "core/Log.h"

DefaultServices::DefaultServices(ServiceTrace* trace) {
  s_ = Services{&capture_, &day_,      &calls_,   &keep_,    &graph_,   &calendars_,   &console_,
                &engine_,  &segments_, &attention_, &handoff_, &account_, &updater_, &permissions_, &prompter_, trace};
  // One trace is shared by the fourteen listed services, so their notes land in one list in call
  // order; a null trace makes each note a no-op.
  for (TracedService* s : std::initializer_list<TracedService*>{
           &capture_, &day_, &calls_, &keep_, &graph_, &calendars_, &console_, &engine_, &segments_, &attention_,
           &handoff_, &account_, &updater_, &permissions_})
    s->setTrace(trace);
}

void Permissions::requestScreenRecording() {
  if (screenRecordingRequested_) return;
  // The flag is set before the prompt is shown, so a second call made while the prompt runs
  // returns at once.
  screenRecordingRequested_ = true;
  NSLog("Quillon: Screen Recording request (once this launch)");
  requestScreenRecordingPrompt();
}
