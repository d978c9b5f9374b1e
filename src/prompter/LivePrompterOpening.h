#pragma once
#include "prompter/PrompterService.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>

// What opening the prompter needs of the recorder and the shell.
struct PrompterHost {
  std::function<bool()> recording;  // the encoder runs
  std::function<bool()> micOn;
  std::function<bool()> transcribeEnabled;
  std::function<bool()> systemAudioEnabled;
  std::function<bool()> screenRecordingGranted;
  std::function<void()> requestScreenRecording;  // the process's one request
  std::function<void()> stopRecorder;
  std::function<void(bool)> setSeparateVoices;
  std::function<void()> startMicTranscription;
  std::function<void()> stopMicTranscription;
  std::function<void()> clearCapturesPaused;
  // Starts with or without the microphone; folder, bitrate and segment length from the settings.
  std::function<bool(bool mic)> startRecorder;
  std::function<void()> refreshAndPush;  // the status line and the console state
  std::function<void()> clearAutoSession;
  // Final transcript lines as (text, source); an empty handler removes it.
  std::function<void(std::function<void(const QString& text, const QString& source)>)> setOnLine;
  std::function<void()> updateSpeakerSplit;
};

// The application's side of the live prompter: the bridge to the recorder
// with every answer the prompter may show when the recorder cannot be made
// ready, the menu's opening, the "live-call" link and the stop request.
// Main thread.
class LivePrompterOpening {
 public:
  static constexpr int goalLimit = 500;
  LivePrompterOpening(PrompterService& prompter, PrompterHost host);
  ~LivePrompterOpening();

  // A fresh bridge to the controller; the stop request is observed from the first.
  void connectLivePrompter();
  // The menu item: the setup window in front.
  void openLivePrompter();
  // The link: "start", "stop", or anything else to open the setup window.
  void openLiveCall(const QString& action, const std::optional<QString>& title, const std::optional<QString>& goal);
  LivePrompterBridge makeBridge();

 private:
  std::optional<QString> start(bool mic, bool separate);
  void finish();
  void stopRequested();
  void startWithSessions(const std::optional<QString>& title, const std::vector<LiveSession>& sessions);

  PrompterService& p_;
  PrompterHost h_;
  bool observing_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
