// The entry's own tools, run through the real executable with a private
// home: open at login, the keyring reach, the shortcut self-test.
#include "support/TestEnv.h"
#include "support/Utf8.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <iostream>

namespace {
const QString kBuildCopy = QStringLiteral(QUILLON_BINARY_DIR "/bin/quillon");
const QString kSupport = QStringLiteral(QUILLON_SOURCE_DIR "/tests/support");

struct Outcome {
  int code = -1;
  QStringList out;
  QString err;
};

struct Box {
  QString root = TestEnv::freshDir(s("entry"));
  QString home = root + s("/home");
  QString settings = home + s("/.config/quillon/io.quillon.Quillon.json");
  QString autostart = home + s("/.config/autostart/io.quillon.Quillon.desktop");

  QProcessEnvironment env() const {
    QProcessEnvironment e = TestEnv::homeEnvironment(home);
    for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY"}) e.remove(s(v));
    return e;
  }
  Outcome run(const QString& program, const QStringList& args, const QProcessEnvironment& e) const {
    QProcess p;
    p.setProcessEnvironment(e);
    p.start(program, args);
    EXPECT_TRUE(p.waitForFinished(120000)) << program.toStdString();
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
            QString::fromUtf8(p.readAllStandardError())};
  }
  Outcome quillon(const QStringList& args, const QString& program = kBuildCopy) const { return run(program, args, env()); }
};
}  // namespace

TEST(EntryTools, TheBuildCopyReportsItsLoginStateButMayNotChangeIt) {
  Box box;
  const Outcome status = box.quillon({s("--startup"), s("--x")});
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(status.out, QStringList({s("Open Quillon at login: OFF"), s("bundle: ") + QFileInfo(kBuildCopy).canonicalFilePath()}));

  for (const char* mode : {"on", "off"}) {
    const Outcome refused = box.quillon({s("--startup"), s(mode)});
    EXPECT_EQ(refused.code, 2) << mode;
    EXPECT_EQ(refused.out, QStringList{s("Only an installed copy of Quillon can start at login.")}) << mode;
  }
  EXPECT_FALSE(QFileInfo::exists(box.autostart));
}

TEST(EntryTools, AnInstalledCopyTurnsOpenAtLoginOnAndOff) {
  Box box;
  const QString prefix = box.root + s("/prefix");
  const Outcome install = box.run(s("cmake"), {s("--install"), s(QUILLON_BINARY_DIR), s("--prefix"), prefix}, box.env());
  ASSERT_EQ(install.code, 0) << install.err.toStdString();
  const QString installed = prefix + s("/bin/quillon");

  const Outcome on = box.quillon({s("--startup"), s("on")}, installed);
  EXPECT_EQ(on.code, 0) << on.err.toStdString();
  ASSERT_FALSE(on.out.isEmpty());
  EXPECT_EQ(on.out.first(), s("Open Quillon at login: ON"));
  EXPECT_TRUE(on.out.contains(s("login item status: 1 (0 = not registered, 1 = enabled, 3 = the entry starts another copy)")));
  EXPECT_TRUE(TestEnv::readFile(box.autostart).contains(installed.toUtf8()));
  EXPECT_EQ(box.quillon({s("--startup")}, installed).out.first(), s("Open Quillon at login: ON"));

  // The build copy does not count the installed copy's entry as its own.
  EXPECT_EQ(box.quillon({s("--startup")}).out.first(), s("Open Quillon at login: OFF"));

  const Outcome off = box.quillon({s("--startup"), s("off")}, installed);
  EXPECT_EQ(off.code, 0);
  EXPECT_EQ(off.out.first(), s("Open Quillon at login: OFF"));
  EXPECT_FALSE(QFileInfo::exists(box.autostart));
}

TEST(EntryTools, TheShortcutSelfTestPassesAndLeavesTheOwnersShortcut) {
  Box box;
  for (const QByteArray& stored : {QByteArray(R"({"recShortcut":"ctrl+opt+k"})"), QByteArray("{}")}) {
    TestEnv::writeFile(box.settings, stored);
    const Outcome run = box.quillon({s("--selftest-shortcuts")});
    EXPECT_EQ(run.code, 0) << run.out.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(run.out, QStringList{s("shortcuts: PASSED (strip, reset and rebind are three distinct results)")});
    EXPECT_EQ(QJsonDocument::fromJson(TestEnv::readFile(box.settings)), QJsonDocument::fromJson(stored)) << stored.constData();
  }
}

TEST(EntryTools, TheKeyringIsReachedWithoutItsSecret) {
  Box box;
  // The wrapper's private session: no item yet, then one stored by another program.
  const QString script = s("q=$1; \"$q\" --selftest-keyring; echo \"code=$?\"; "
                           "printf pw | secret-tool store --label=shared service io.quillon.shared-keyring account keyring; "
                           "\"$q\" --selftest-keyring; echo \"code=$?\"");
  const Outcome inSession = box.run(kSupport + s("/with-keyring.sh"), {s("sh"), s("-c"), script, s("sh"), kBuildCopy}, box.env());
  EXPECT_EQ(inSession.out, QStringList({s("keyring: reachable (not on this computer yet)"), s("code=0"),
                                        s("keyring: reachable (present)"), s("code=0")}))
      << inSession.err.toStdString();

  QProcessEnvironment noBus = box.env();
  noBus.remove(s("DBUS_SESSION_BUS_ADDRESS"));
  noBus.insert(s("DBUS_SESSION_BUS_ADDRESS"), s("unix:path=") + box.root + s("/no-bus"));
  const Outcome alone = box.run(kBuildCopy, {s("--selftest-keyring")}, noBus);
  EXPECT_EQ(alone.code, 3);
  ASSERT_EQ(alone.out.size(), 1);
  EXPECT_TRUE(alone.out.first().startsWith(s("keyring: NOT MEASURED ("))) << alone.out.first().toStdString();
}

TEST(EntryTools, ScreenRecordingReadsGrantedBecauseTheMonitorNeedsNoGrant) {
  Box box;
  const Outcome run = box.quillon({s("--screen-recording-preflight")});
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.out, QStringList{s("granted")});
}

// The probe on a private sound server whose default input is a remapped
// null sink: the server lists the probe's record stream, and the frames
// counted are what the server delivered. An idle null sink renders in blocks
// of two seconds, and its first block is already under way when a stream
// asks for less, so the first seconds arrive late; a quiet recorder attached
// first brings the sink to the short latency a sound card keeps. A loaded
// machine can still starve the private server or the probe (75 % beside six
// builds on 8 cores), so the probe is measured again, three times at most.
TEST(EntryTools, TheMicrophoneProbeMeasuresCoverageAndItsOwnRecordStream) {
  // Runs the probe once the microphone's sink has taken a short latency.
  const QString kLowLatencyProbe = s(
      "parec --device=micsink.monitor --latency-msec=30 >/dev/null & keeper=$!; i=0; "
      "until pactl list sinks | grep -Eq 'configured [0-9]{1,5} usec'; do "
      "i=$((i + 1)); [ $i -gt 200 ] && break; sleep 0.05; done; "
      "q=$1; shift; \"$q\" \"$@\"; code=$?; kill $keeper; exit $code");
  Box box;
  struct Case {
    QStringList args;
    const char* label;
    double floor;
  } cases[] = {
      {{s("--probe-mic-unit"), s("2")}, "probe-mic-unit: input-only microphone, 48000 Hz, IO buffer 4096 frames; ", 2},
      {{s("--probe-mic-unit"), s("--engine"), s("2")}, "probe-mic-unit: record stream, 48000 Hz, fragment 4096 frames; ", 2},
      {{s("--probe-mic-unit"), s("0.5")}, "probe-mic-unit: input-only", 2},
  };
  for (const Case& c : cases) {
    Outcome run;
    for (int attempt = 0; attempt < 3; ++attempt) {
      run = box.run(kSupport + s("/with-pulse.sh"), QStringList{s("sh"), s("-c"), kLowLatencyProbe, s("sh"), kBuildCopy} + c.args, box.env());
      if (run.out.size() == 3 && run.out[2] == s("PASS")) break;
    }
    const std::string all = run.out.join(QLatin1Char('\n')).toStdString() + "\n" + run.err.toStdString();
    ASSERT_EQ(run.out.size(), 3) << all;
    EXPECT_TRUE(run.out[0].startsWith(s(c.label))) << all;
    const QRegularExpressionMatch m =
        QRegularExpression(s("; ([0-9]+) buffers, ([0-9]+) frames in ([0-9.]+) s .*coverage ([0-9]+)%, 0 dropped, peak 0.000$"))
            .match(run.out[0]);
    ASSERT_TRUE(m.hasMatch()) << all;
    EXPECT_GT(m.captured(1).toInt(), 0) << all;
    EXPECT_GE(m.captured(3).toDouble(), c.floor) << all;
    EXPECT_LT(m.captured(3).toDouble(), c.floor + 2) << all;
    EXPECT_EQ(run.out[1], s("probe-mic-unit: this process's audio contexts: Resources: audio-in")) << all;
    const int coverage = m.captured(4).toInt();
    std::cout << "probe coverage " << coverage << " %\n";
    if (run.out[2] == s("PASS")) {
      EXPECT_EQ(run.code, 0) << all;
      EXPECT_TRUE(coverage >= 90 && coverage <= 120) << all;
    } else {
      // Starved three times over: the verdict must still name coverage as its only reason.
      // The printed figure is rounded: 89.6 % reads "90%" and fails.
      EXPECT_EQ(run.out[2], QStringLiteral("FAIL (audio covered %1% of the interval with 0 dropped (need 90% to 120%, 0 dropped))").arg(coverage)) << all;
      EXPECT_EQ(run.code, 1) << all;
      EXPECT_TRUE(coverage <= 90 || coverage >= 120) << all;
    }
  }

  QProcessEnvironment noServer = box.env();
  noServer.insert(s("PULSE_SERVER"), s("unix:") + box.root + s("/no-server"));
  const Outcome alone = box.run(kBuildCopy, {s("--probe-mic-unit"), s("2")}, noServer);
  EXPECT_EQ(alone.code, 1);
  EXPECT_EQ(alone.out, QStringList{s("probe-mic-unit: FAIL could not open the microphone")});
}
