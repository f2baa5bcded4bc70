// The show command's process on POSIX: waited for itself, not for whatever
// holds its output open; its output kept to a bounded end; ended with all
// it started when it outlasts its time or zel-read is interrupted.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tools/cli/display/show_command.h"

namespace {

using zel::tools::kShowOutputTail;
using zel::tools::runShowCommand;
using zel::tools::ShowRun;
using zel::tools::ShowWait;

class ShowProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zel-show-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::string file(const std::string& name) const { return folder_ + "/" + name; }
  bool exists(const std::string& name) const { return std::filesystem::exists(file(name)); }

  int pidIn(const std::string& name) const {
    int pid = 0;
    std::ifstream(file(name)) >> pid;
    return pid;
  }

  // Whether the process is gone, waiting up to ten seconds for it (an
  // ended child of another parent lingers until that parent reaps it).
  static bool gone(int pid) {
    for (int i = 0; i < 1000; ++i) {
      if (kill(pid, 0) != 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  std::string folder_;
};

TEST_F(ShowProcess, AChildLeftHoldingTheOutputDoesNotHoldTheRunUp) {
  // The child writes its mark five seconds on, unless it is ended first.
  const ShowRun run = runShowCommand(
      {"sh", "-c", "(sleep 5; echo late > " + file("mark") + ") & echo $! > " + file("child") + "; echo shown"}, {});
  EXPECT_TRUE(run.started);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, "shown\n");
  EXPECT_FALSE(exists("mark")) << "the run waited for the child that held the pipe";
  // What it left is ended with zel-read, and not before.
  const int child = pidIn("child");
  ASSERT_GT(child, 0);
  EXPECT_EQ(kill(child, 0), 0);
  zel::tools::endShowCommands();
  EXPECT_TRUE(gone(child));
  EXPECT_FALSE(exists("mark"));
}

TEST_F(ShowProcess, OnlyTheEndOfALongOutputIsKept) {
  const ShowRun run =
      runShowCommand({"sh", "-c", "head -c 10000000 /dev/zero | tr '\\0' x; echo; echo 'the last line'; exit 3"}, {});
  EXPECT_EQ(run.status, 3);
  EXPECT_LE(run.output.size(), kShowOutputTail + 64);
  EXPECT_EQ(run.output.rfind("[earlier output left out]\n", 0), 0u) << run.output.substr(0, 80);
  EXPECT_EQ(run.output.substr(run.output.size() - 14), "the last line\n");
}

TEST_F(ShowProcess, AProgramPastItsTimeIsEndedWithWhatItStarted) {
  ShowWait wait;
  wait.timeoutMs = 100;
  const ShowRun run = runShowCommand(
      {"sh", "-c", "sleep 1000 & echo $! > " + file("child") + "; echo waiting; exec sleep 1000"}, {}, wait);
  EXPECT_TRUE(run.started);
  EXPECT_TRUE(run.timedOut);
  EXPECT_FALSE(run.interrupted);
  EXPECT_EQ(run.status, 128 + SIGTERM);
  EXPECT_EQ(run.output, "waiting\n");
  const int child = pidIn("child");
  ASSERT_GT(child, 0);
  EXPECT_TRUE(gone(child));
}

TEST_F(ShowProcess, AnInterruptEndsTheProgramAndWhatItStarted) {
  ShowWait wait;
  // Stops once the program has said where its child is.
  wait.stop = [this] { return pidIn("child") > 0; };
  const ShowRun run = runShowCommand({"sh", "-c", "sleep 1000 & echo $! > " + file("child") + "; wait"}, {}, wait);
  EXPECT_TRUE(run.interrupted);
  EXPECT_FALSE(run.timedOut);
  EXPECT_TRUE(gone(pidIn("child")));
}

TEST_F(ShowProcess, AProgramThatIgnoresSigtermIsKilled) {
  ShowWait wait;
  wait.timeoutMs = 100;
  const ShowRun run = runShowCommand({"sh", "-c", "trap '' TERM; while :; do sleep 1; done"}, {}, wait);
  EXPECT_TRUE(run.timedOut);
  EXPECT_EQ(run.status, 128 + SIGKILL);
}

TEST_F(ShowProcess, StandardInputIsNoTerminalToWaitOn) {
  const ShowRun run = runShowCommand({"sh", "-c", "cat; echo read"}, {});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, "read\n");
}

TEST_F(ShowProcess, AProgramThatCannotRunSaysWhy) {
  const ShowRun run = runShowCommand({file("missing")}, {"0", "0", "0"});
  EXPECT_FALSE(run.started);
  EXPECT_NE(run.output.find("cannot run " + file("missing")), std::string::npos) << run.output;
}

}  // namespace
