// A run of zel-read patches that ends early, by Ctrl-C, by a failed reading
// or by a show command that fails, keeps every patch measured so far; and
// --resume measures only the rest, giving the file of one whole run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/workflow/workflow_run.h"

namespace zel::workflow {
namespace {

constexpr int kPatches = 24;
const std::vector<std::string> kDisplay{"--display", "srgb"};

class Resume : public ::testing::Test {
 protected:
  void SetUp() override {
    const Result made =
        read({"chart", "-o", chart_, "--patches", std::to_string(kPatches), "--greys", "4", "--seed", "7"});
    ASSERT_EQ(made.status, 0) << made.output;
    show_ = countingShow(folder_, "show", "exec '" + kEmulate + "' show \"$@\"");
    const Result whole = measure(kDisplay, oneRun_, show_, false);
    ASSERT_EQ(whole.status, 0) << whole.output;
  }

  Result measure(const std::vector<std::string>& emulateOptions, const std::string& out, const std::string& show,
                 bool resume) {
    std::vector<std::string> args{"patches", chart_, "-o", out, "--settle", "0", "--show-command", show};
    if (resume) args.push_back("--resume");
    return readUnder(emulateOptions, args);
  }

  // The cut file holds the chart's first `kept` patches and says it is partial.
  void expectKept(const std::string& path, size_t kept) {
    const display::Measurement partial = measurementOf(path);
    EXPECT_TRUE(partial.partial);
    ASSERT_EQ(partial.patches.size(), kept);
    for (size_t i = 0; i < kept; ++i) EXPECT_EQ(partial.patches[i].id, std::to_string(i + 1));
  }

  // --resume shows only the patches not yet measured and ends with the
  // whole run's file, byte for byte.
  void expectResumedToOneRun(const std::string& path, int left) {
    const std::string rest = countingShow(folder_, "rest", "exec '" + kEmulate + "' show \"$@\"");
    const Result resumed = measure(kDisplay, path, rest, true);
    ASSERT_EQ(resumed.status, 0) << resumed.output;
    EXPECT_EQ(showRuns(folder_, "rest"), left);
    EXPECT_EQ(zel::e2e::readFile(path), zel::e2e::readFile(oneRun_));
  }

  RunFolder folder_;
  const std::string chart_ = folder_.file("chart.ti1");
  const std::string oneRun_ = folder_.file("one.ti3");
  std::string show_;
};

TEST_F(Resume, CtrlCKeepsThePatchesMeasuredAndResumeGivesTheSameFileAsOneRun) {
  // Ctrl-C while the ninth patch is being shown: zel-read is the script's
  // parent.
  const std::string cut = folder_.file("cut.ti3");
  const std::string interrupting = countingShow(
      folder_, "interrupting", "if [ $n -eq 9 ]; then kill -INT $PPID; fi\nexec '" + kEmulate + "' show \"$@\"");
  const Result interrupted = measure(kDisplay, cut, interrupting, false);
  EXPECT_EQ(interrupted.status, 130) << interrupted.output;
  EXPECT_NE(interrupted.output.find("interrupted after 8 of 24 patches"), std::string::npos) << interrupted.output;
  expectKept(cut, 8);
  expectResumedToOneRun(cut, kPatches - 8);
}

TEST_F(Resume, AFailedReadingKeepsThePatchesBeforeIt) {
  const std::string cut = folder_.file("failed.ti3");
  const Result failed = measure({"--display", "srgb", "--fault", "bad-status:measure:6:1"}, cut, show_, false);
  EXPECT_EQ(failed.status, 1) << failed.output;
  EXPECT_NE(failed.output.find("reading patch 6 (RGB"), std::string::npos) << failed.output;
  EXPECT_NE(failed.output.find("stopped after 5 of 24 patches"), std::string::npos) << failed.output;
  expectKept(cut, 5);
  expectResumedToOneRun(cut, kPatches - 5);
}

TEST_F(Resume, AShowCommandThatFailsStopsTheRunWithItsMessage) {
  const std::string cut = folder_.file("unshown.ti3");
  const std::string failing = countingShow(
      folder_, "failing",
      "if [ $n -eq 4 ]; then echo 'no display on :7' >&2; exit 3; fi\nexec '" + kEmulate + "' show \"$@\"");
  const Result failed = measure(kDisplay, cut, failing, false);
  EXPECT_EQ(failed.status, 1) << failed.output;
  EXPECT_NE(failed.output.find("exited with status 3:\nno display on :7"), std::string::npos) << failed.output;
  expectKept(cut, 3);
  expectResumedToOneRun(cut, kPatches - 3);
}

TEST_F(Resume, RefusesAMeasurementOfAnotherChartBeforeShowingAnything) {
  const std::string other = folder_.file("other.ti1");
  const Result made =
      read({"chart", "-o", other, "--patches", std::to_string(kPatches), "--greys", "4", "--seed", "8"});
  ASSERT_EQ(made.status, 0) << made.output;
  const std::string cut = folder_.file("cut.ti3");
  const std::string interrupting = countingShow(
      folder_, "interrupting", "if [ $n -eq 15 ]; then kill -INT $PPID; fi\nexec '" + kEmulate + "' show \"$@\"");
  ASSERT_EQ(measure(kDisplay, cut, interrupting, false).status, 130);
  const std::string before = zel::e2e::readFile(cut);

  const std::string never = countingShow(folder_, "never", "exit 0");
  const Result refused =
      readUnder(kDisplay, {"patches", other, "-o", cut, "--settle", "0", "--show-command", never, "--resume"});
  EXPECT_EQ(refused.status, 2) << refused.output;
  // The fill's first patch (14) is where the two seeds' charts part.
  EXPECT_NE(refused.output.find("--resume: " + cut + ": sample '14' is RGB"), std::string::npos) << refused.output;
  EXPECT_EQ(showRuns(folder_, "never"), 0);
  EXPECT_EQ(zel::e2e::readFile(cut), before);
}

TEST_F(Resume, RefusesToGoOnWithAnotherCalibrationBeforeShowingAnything) {
  const std::string cut = folder_.file("cut.ti3");
  const std::string interrupting = countingShow(
      folder_, "interrupting", "if [ $n -eq 5 ]; then kill -INT $PPID; fi\nexec '" + kEmulate + "' show \"$@\"");
  ASSERT_EQ(measure(kDisplay, cut, interrupting, false).status, 130);
  const std::string before = zel::e2e::readFile(cut);

  const std::string never = countingShow(folder_, "never", "exit 0");
  const Result refused = readUnder(kDisplay, {"patches", chart_, "-o", cut, "--settle", "0", "--show-command", never,
                                              "--resume", "--calibration", "1"});
  EXPECT_EQ(refused.status, 2) << refused.output;
  EXPECT_NE(refused.output.find("it was measured with calibration 0, not 1"), std::string::npos) << refused.output;
  EXPECT_EQ(showRuns(folder_, "never"), 0);
  EXPECT_EQ(zel::e2e::readFile(cut), before);
}

TEST(ShowCommand, OneThatCannotRunStopsTheRunBeforeTheFirstPatch) {
  RunFolder folder;
  const std::string chart = folder.file("chart.ti1"), measured = folder.file("measured.ti3");
  ASSERT_EQ(read({"chart", "-o", chart, "--patches", "13", "--greys", "4"}).status, 0);
  const Result run =
      readUnder(kDisplay, {"patches", chart, "-o", measured, "--show-command", folder.file("absent") + " --flag"});
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("showing patch 1 (RGB 100 100 100): cannot run " + folder.file("absent") +
                            ": No such file or directory"),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("stopped before the first patch was measured; " + measured + " was not written"),
            std::string::npos)
      << run.output;
}

}  // namespace
}  // namespace zel::workflow
