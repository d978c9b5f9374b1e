#include "capture/AudioScene.h"
#include "platform/audio/FakeAudioSystem.h"

#include <gtest/gtest.h>

using AudioScene::Proc;

TEST(AudioScene, CallAndDictation) {
  struct Case {
    const char* name;
    std::vector<Proc> procs;
    bool call, dictating;
  } cases[] = {
      {"a meeting app holding input", {{"us.zoom.xos", true, true}}, true, false},
      {"case-insensitive prefix", {{"US.ZOOM.XOS.helper", true, false}}, true, false},
      {"a browser tab in a meeting", {{"firefox", true, true}}, true, false},
      {"only this app and speech services", {{"io.quillon.Quillon", true, false}, {"com.apple.siri", true, false}},
       false, false},
      {"a virtual machine, a recorder tool, settings",
       {{"com.vmware.fusion", true, false}, {"com.obsproject", true, false}, {"com.apple.Sound-Settings", true, false}},
       false, false},
      {"a dictation app alone", {{"com.electron.vadiz-flow", true, false}}, false, true},
      {"dictation and a call", {{"com.electron.vadiz-flow", true, false}, {"com.apple.FaceTime", true, true}}, true,
       true},
      {"a note-taking recorder", {{"ai.otter.app", true, false}}, false, false},
      {"no bundle id", {{"", true, true}}, false, false},
      {"output alone is no call", {{"us.zoom.xos", false, true}}, false, false},
      {"an unreadable list", {}, false, false},
  };
  for (const auto& c : cases) {
    const auto d = AudioScene::decide(c.procs);
    EXPECT_EQ(d.keepSystemAudio, c.call) << c.name;
    EXPECT_EQ(d.dictating, c.dictating) << c.name;
  }
}

TEST(AudioScene, Listening) {
  const std::vector<Proc> procs = {{"us.zoom.xos", false, true}, {"com.microsoft.teams", true, false}};
  EXPECT_EQ(AudioScene::listening(procs), std::set<QString>{"us.zoom.xos"});
  EXPECT_TRUE(AudioScene::listening({}).empty());
}

TEST(AudioScene, SustainsCall) {
  const Proc player{"org.example.player", false, true};
  const Proc zoomOut{"us.zoom.xos", false, true};
  const double now = 10000;
  EXPECT_TRUE(AudioScene::sustainsCall(player, true, now - 899, now));
  EXPECT_FALSE(AudioScene::sustainsCall(player, true, now - 900, now));
  EXPECT_FALSE(AudioScene::sustainsCall(player, true, std::nullopt, now));
  EXPECT_TRUE(AudioScene::sustainsCall(zoomOut, true, std::nullopt, now));
  EXPECT_FALSE(AudioScene::sustainsCall(zoomOut, false, now, now));
  EXPECT_TRUE(AudioScene::sustainsCall({"org.example", true, false}, true, std::nullopt, now));
  EXPECT_FALSE(AudioScene::sustainsCall({"ai.otter", true, true}, true, now, now));
  EXPECT_FALSE(AudioScene::sustainsCall({"org.example", false, false}, true, now, now));
}

TEST(AudioScene, LockRules) {
  EXPECT_TRUE(AudioScene::pauseForLock(true, false, false));
  EXPECT_FALSE(AudioScene::pauseForLock(true, true, false));
  EXPECT_FALSE(AudioScene::pauseForLock(true, false, true));
  EXPECT_FALSE(AudioScene::pauseForLock(false, false, false));
  EXPECT_TRUE(AudioScene::lockPauses(true, true));
  EXPECT_FALSE(AudioScene::lockPauses(true, false));
}

TEST(AudioScene, DecideLine) {
  EXPECT_EQ(AudioScene::decideLine({"com.example.call:in"}),
            R"({"call": true, "dictating": false, "listening": false})");
  EXPECT_EQ(AudioScene::decideLine({"us.zoom.xos"}), R"({"call": true, "dictating": false, "listening": true})");
  EXPECT_EQ(AudioScene::decideLine({"com.electron.vadiz-flow:in", "us.zoom.xos:out"}),
            R"({"call": false, "dictating": true, "listening": true})");
  EXPECT_EQ(AudioScene::decideLine({}), R"({"call": false, "dictating": false, "listening": false})");
}

TEST(AudioSceneApps, ClientsMapToTheListsBundles) {
  struct Case {
    AudioClient client;
    QString bundle;
  } cases[] = {
      {{"zoom", "ZOOM VoiceEngine", "", true, true}, "us.zoom.xos"},
      {{"teams-for-linux", "", "", true, false}, "com.microsoft.teams"},
      {{"quillon", "Quillon", "io.quillon.Quillon", true, false}, "io.quillon.Quillon"},
      {{"obs", "OBS", "com.obsproject.Studio", true, false}, "com.obsproject"},
      // A browser is named by the browser identifiers, so a meeting tab reads "Browser".
      {{"firefox-esr", "Firefox", "", true, true}, "org.mozilla.firefox"},
      {{"chrome", "Chromium", "", true, false}, "com.google.Chrome"},
      {{"msedge", "Microsoft Edge", "", true, false}, "com.microsoft.edgemac"},
      {{"", "Some App", "org.example.App", true, false}, "org.example.App"},
      {{"", "", "", true, false}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(AudioSceneApps::bundleOf(c.client), c.bundle) << c.client.binary.toStdString();
}

TEST(AudioScene, ProcessesFromTheServer) {
  FakeAudioSystem audio;
  audio.clientList = {{"zoom", "", "", true, true}, {"paplay", "", "", false, true}};
  auto procs = AudioScene::processes(audio);
  ASSERT_EQ(procs.size(), 2u);
  EXPECT_EQ(procs[0].bundle, "us.zoom.xos");
  EXPECT_TRUE(AudioScene::callActive(procs));
  audio.clientsReadable = false;
  EXPECT_TRUE(AudioScene::processes(audio).empty());
  EXPECT_EQ(AudioScene::runProbe(audio), 2);
}
