#include "core/EngineRunner.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

TEST(EngineRunner, ToolOutputIsUtf8OrNothing) {
  EXPECT_EQ(EngineRunner::runTool(QStringLiteral("/bin/echo"), {QStringLiteral("hé")}), QStringLiteral("hé\n"));
  EXPECT_FALSE(EngineRunner::runTool(QStringLiteral("/usr/bin/printf"), {QStringLiteral("\\377")}).has_value());
  EXPECT_FALSE(EngineRunner::runTool(QStringLiteral("/nonexistent/tool"), {}).has_value());
}

// A script that reads its whole standard input and answers it back with its
// arguments: what a runner hands over is exactly what the script gets.
TEST(EngineRunner, StandardInputAndArgumentsReachTheScript) {
  const QString engine = TestEnv::freshDir(QStringLiteral("engine"));
  TestEnv::writeFile(engine + QStringLiteral("/echo.py"),
                     "import json, sys\n"
                     "print(json.dumps({'in': sys.stdin.read(), 'args': sys.argv[1:]}))\n");
  const EngineRunner runner([engine] { return engine; });
  EngineRun job;
  job.script = QStringLiteral("echo.py");
  job.args = {QStringLiteral("a b 'c\""), QStringLiteral("--x")};
  job.input = QByteArrayLiteral("{\"k\": \"\xc3\xa9\"}");
  const EngineAnswer answer = runner.runNow(job);
  ASSERT_TRUE(answer.ok);
  EXPECT_EQ(answer.orEmpty().value(QStringLiteral("in")).toString(), QStringLiteral("{\"k\": \"é\"}"));
  EXPECT_EQ(answer.orEmpty().value(QStringLiteral("args")).toArray(),
            QJsonArray({QStringLiteral("a b 'c\""), QStringLiteral("--x")}));

  // Without input the script reads an empty, closed standard input instead of waiting.
  job.input.clear();
  job.timeLimit = 20;
  EXPECT_EQ(runner.runNow(job).orEmpty().value(QStringLiteral("in")).toString(), QString());
}
