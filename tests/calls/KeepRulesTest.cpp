#include "keep/KeepRules.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

TEST(KeepRules, AppNameFromThePrefixesThenTheDesktopEntryElseCall) {
  const QString data = TestEnv::freshDir();
  qputenv("XDG_DATA_HOME", data.toUtf8());
  TestEnv::writeFile(data + "/applications/org.example.Meet.desktop",
                     "[Desktop Entry]\nName[de]=Treffen\nName=Example Meet\n[Desktop Action x]\nName=Other\n");
  const std::pair<const char*, const char*> cases[] = {
      {"us.zoom.xos", "Zoom"},
      {"net.whatsapp.WhatsApp", "WhatsApp"},
      {"com.apple.TelephonyUtilities", "Phone"},
      {"com.apple.avconferenced", "Phone"},
      {"org.mozilla.firefox", "Browser"},
      {"com.google.Chrome", "Browser"},
      {"org.example.Meet", "Example Meet"},
      {"org.example.Meet.helper.Renderer", "Example Meet"},
      {"org.example.Unknown", "Call"},
      {"../applications/org.example.Meet", "Call"},
  };
  for (const auto& [bundle, name] : cases) EXPECT_EQ(KeepRules::appName(bundle), name) << bundle;
}

TEST(KeepRules, AMeetingHasAnotherAttendeeOrAJoinLink) {
  EXPECT_TRUE(KeepRules::isMeeting(1, QString()));
  EXPECT_TRUE(KeepRules::isMeeting(0, "Kitchen https://ZOOM.us/j/55 "));
  EXPECT_TRUE(KeepRules::isMeeting(0, "meet.google.com/abc-defg-hij"));
  EXPECT_TRUE(KeepRules::isMeeting(0, "https://teams.microsoft.com/l/meetup-join/x"));
  EXPECT_FALSE(KeepRules::isMeeting(0, "Kitchen"));
  EXPECT_FALSE(KeepRules::isMeeting(0, "zoom.us without a path"));
}
