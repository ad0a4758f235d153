// The PING tool's choice of terminal, with a PATH that holds only stub programs:
// the stubs write their arguments to a file, so the test sees which one ran and how.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QThread>
#include <filesystem>
#include <string>
#include <vector>

#include "PingCommand.h"
#include "tCoreTestSupport.h"

namespace {

class PingTerminal : public ::testing::Test {
 protected:
  void SetUp() override { fsavedPath = qgetenv("PATH"); }
  void TearDown() override { qputenv("PATH", fsavedPath); }

  // A stub that records its name, argument count and arguments in <dir>/ran; `works` false gives a
  // program that cannot be started (its interpreter does not exist).
  void stub(const tTempDir& dir, const std::string& name, bool works = true) {
    const auto path = dir.path() / name;
    if (works)
      writeFileText(path,
                    "#!/bin/sh\necho \"" + name + " [$#] $*\" > \"" + (dir.path() / "ran").string() + "\"\n");
    else
      writeFileText(path, "#!/nonexistent/interpreter\n");
    ::chmod(path.c_str(), 0755);
  }

  // Waits (bounded) for a stub to report, and returns its line.
  static std::string ran(const tTempDir& dir) {
    QElapsedTimer t;
    t.start();
    while (!std::filesystem::exists(dir / "ran") || readFileText(dir / "ran").empty()) {
      if (t.elapsed() > 5000) return {};
      QThread::msleep(10);
    }
    return readFileText(dir / "ran");
  }

  QByteArray fsavedPath;
};

TEST_F(PingTerminal, FirstTerminalOnPathThatStartsIsUsed) {
  struct Case {
    std::vector<std::string> working, broken;
    std::string expected;
  } cases[] = {
      {{"xterm"}, {}, "xterm [5] -title ping 10.0.0.7 -e ping 10.0.0.7\n"},
      {{"xterm", "x-terminal-emulator"}, {}, "x-terminal-emulator [3] -e ping 10.0.0.7\n"},
      {{"xterm", "konsole"}, {}, "konsole [3] -e ping 10.0.0.7\n"},
      {{"xterm", "gnome-terminal", "konsole"}, {}, "gnome-terminal [3] -- ping 10.0.0.7\n"},
      {{"xfce4-terminal"}, {}, "xfce4-terminal [3] -x ping 10.0.0.7\n"},
      {{"lxterminal"}, {}, "lxterminal [2] -e ping 10.0.0.7\n"},  // the command as one argument
      {{"xterm"},
       {"x-terminal-emulator", "gnome-terminal"},
       "xterm [5] -title ping 10.0.0.7 -e ping 10.0.0.7\n"},
  };
  for (const Case& c : cases) {
    tTempDir dir;
    for (const auto& n : c.working) stub(dir, n);
    for (const auto& n : c.broken) stub(dir, n, false);
    qputenv("PATH", QByteArray::fromStdString(dir.path().string()));
    EXPECT_EQ(startPing(QStringLiteral("10.0.0.7")), tPingResult::Started) << c.expected;
    EXPECT_EQ(ran(dir), c.expected);
  }
}

TEST_F(PingTerminal, NoTerminalIsReported) {
  tTempDir dir;
  stub(dir, "x-terminal-emulator", false);
  writeFileText(dir / "xterm", "not executable");  // present but without the execute bit
  qputenv("PATH", QByteArray::fromStdString(dir.path().string()));
  EXPECT_EQ(startPing(QStringLiteral("10.0.0.7")), tPingResult::NoTerminal);
  EXPECT_FALSE(std::filesystem::exists(dir / "ran"));
  const QString text = noTerminalMessage(QStringLiteral("10.0.0.7"));
  EXPECT_TRUE(text.contains(QStringLiteral("10.0.0.7")));
  EXPECT_TRUE(text.contains(QStringLiteral("x-terminal-emulator")));
  EXPECT_TRUE(text.contains(QStringLiteral("xterm")));
}

TEST_F(PingTerminal, LauncherSeesTheTerminalsInOrderUntilOneStarts) {
  std::vector<QString> tried;
  const auto result = startPing(QStringLiteral("10.0.0.7"), [&](const tPingCommand& c) {
    tried.push_back(c.program);
    return c.program == QStringLiteral("konsole");
  });
  EXPECT_EQ(result, tPingResult::Started);
  EXPECT_EQ(tried, (std::vector<QString>{QStringLiteral("x-terminal-emulator"),
                                         QStringLiteral("gnome-terminal"), QStringLiteral("konsole")}));
}

}  // namespace
