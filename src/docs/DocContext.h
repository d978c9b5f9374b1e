#pragma once
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class ChildGroup;
class LanguageModel;

// What the documents need of the running application, set once at launch
// (tests set their own). Read from the documents' queue.
namespace ConversationDocs {
struct Context {
  QString engine;                        // the engine scripts' folder
  std::shared_ptr<LanguageModel> model;  // the local model the day record holds
  // Runs a job on the day record's file queue (a kept meeting's note is
  // rewritten there, behind the record's own writes of it); unset, the job
  // runs on the caller's thread.
  std::function<void(std::function<void()>)> noteIO;
  ChildGroup* children = nullptr;  // the scripts join it, so a quit can end them
  std::function<double()> now;     // seconds since 1970; unset, the system clock
  std::function<QStringList()> ownerNames;  // the owner's names, the first the one in prompts
  std::function<QString()> deviceID;         // this computer's hand-off device; empty until hand-off runs
};
void setContext(Context context);
Context context();
}  // namespace ConversationDocs
