// What zel-read's display commands write never costs the user a file:
// the measurement goes through a temporary file of its own beside the
// output (never through one that someone planted there), an output that is
// one of the inputs is refused before anything is written, and a run
// without --resume over an existing file leaves it as it was until the new
// run is complete.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/workflow/workflow_run.h"

namespace zel::workflow::output_files {
namespace {

const std::vector<std::string> kDisplay{"--display", "srgb"};

class OutputFile : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(read({"chart", "-o", chart_, "--patches", "13", "--greys", "4"}).status, 0);
    show_ = countingShow(folder_, "show");
  }

  Result patches(const std::string& out, const std::string& show, const std::vector<std::string>& more = {}) {
    std::vector<std::string> args{"patches", chart_, "-o", out, "--settle", "0", "--show-command", show};
    args.insert(args.end(), more.begin(), more.end());
    return readUnder(kDisplay, args);
  }

  RunFolder folder_;
  const std::string chart_ = folder_.file("chart.ti1");
  std::string show_;
};

TEST_F(OutputFile, ALinkPlantedBesideTheOutputIsNotWrittenThrough) {
  const std::string victim = folder_.file("victim");
  std::ofstream(victim) << "the user's own file\n";
  const std::string out = folder_.file("out.ti3");
  ASSERT_EQ(symlink(victim.c_str(), (out + ".tmp").c_str()), 0);
  const Result run = patches(out, show_);
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(zel::e2e::readFile(victim), "the user's own file\n");
  EXPECT_EQ(measurementOf(out).patches.size(), 13u);
  // No temporary file is left beside it but the planted one.
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder_.file(""))) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 6u) << "chart, show, show.count, victim, out.ti3 and the planted link";
}

// A link planted at the journal's name: one to a file that is there makes
// the run refuse (it would be the journal of a run that did not end), one
// to no file is replaced by the journal; neither is written through.
TEST_F(OutputFile, ALinkPlantedAtTheJournalsNameIsNotWrittenThrough) {
  const std::string victim = folder_.file("victim"), absent = folder_.file("absent");
  std::ofstream(victim) << "the user's own file\n";
  const struct {
    const char* what;
    std::string target;
    int status;
  } cases[] = {{"to the user's file", victim, 2}, {"to no file", absent, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string out = folder_.file("out.ti3");
    std::remove((out + ".journal").c_str());
    ASSERT_EQ(symlink(c.target.c_str(), (out + ".journal").c_str()), 0);
    std::remove(folder_.file("show.count").c_str());
    const Result run = patches(out, show_);
    EXPECT_EQ(run.status, c.status) << run.output;
    EXPECT_EQ(zel::e2e::readFile(victim), "the user's own file\n");
    EXPECT_FALSE(std::filesystem::exists(absent));
    if (c.status == 0) {
      EXPECT_EQ(measurementOf(out).patches.size(), 13u);
      EXPECT_FALSE(std::filesystem::is_symlink(out + ".journal"));
      EXPECT_FALSE(std::filesystem::exists(out + ".journal"));
    }
    std::remove(out.c_str());
  }
}

TEST_F(OutputFile, AnOutputThatIsAnInputIsRefusedBeforeAnythingIsWritten) {
  const std::string measured = folder_.file("measured.ti3");
  ASSERT_EQ(patches(measured, show_).status, 0);
  const std::string chartBefore = zel::e2e::readFile(chart_);
  const std::string measuredBefore = zel::e2e::readFile(measured);
  const std::string otherName = folder_.file("") + "./measured.ti3";
  // verify's picture is named for its format: a measurement so named.
  const std::string measuredSvg = folder_.file("measured.svg");
  {
    std::ofstream copy(measuredSvg, std::ios::binary);
    copy << measuredBefore;
  }
  const struct {
    const char* what;
    std::vector<std::string> args;
    const char* said;
  } cases[] = {
      {"patches over its chart", {"patches", chart_, "-o", chart_, "--show-command", show_}, "is the chart"},
      {"profile over its measurement", {"profile", measured, "-o", otherName}, "is the measurement"},
      {"ccmx over its reference", {"ccmx", measured, measured, "-o", measured}, "is the measurement"},
      {"verify over its measurement", {"verify", measuredSvg, "-o", measuredSvg}, "is the measurement"},
      {"verify over a .ti3", {"verify", measured, "-o", measured}, "verify's --output is FILE.svg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Result run = readUnder(kDisplay, c.args);
    EXPECT_EQ(run.status, 2) << run.output;
    EXPECT_NE(run.output.find(c.said), std::string::npos) << run.output;
    EXPECT_EQ(zel::e2e::readFile(chart_), chartBefore);
    EXPECT_EQ(zel::e2e::readFile(measured), measuredBefore);
    EXPECT_EQ(zel::e2e::readFile(measuredSvg), measuredBefore);
  }
}

TEST_F(OutputFile, AnExistingMeasurementStaysUntilTheNewRunIsComplete) {
  const std::string measured = folder_.file("measured.ti3");
  ASSERT_EQ(patches(measured, show_).status, 0);
  const std::string before = zel::e2e::readFile(measured);
  const std::string failing = countingShow(folder_, "failing", "if [ $n -eq 2 ]; then exit 3; fi");
  const Result failed = patches(measured, failing);
  EXPECT_EQ(failed.status, 1) << failed.output;
  EXPECT_NE(failed.output.find("stopped after 1 of 13 patches; " + measured + " was left as it was"), std::string::npos)
      << failed.output;
  EXPECT_EQ(zel::e2e::readFile(measured), before);
  // A complete run replaces it.
  std::remove(folder_.file("show.count").c_str());
  const Result again = patches(measured, show_);
  EXPECT_EQ(again.status, 0) << again.output;
  EXPECT_EQ(showRuns(folder_, "show"), 13);
  EXPECT_EQ(measurementOf(measured).patches.size(), 13u);
}

// A run over an existing measurement that is killed leaves the file as it
// was and its own patches in the journal; --resume goes on with them and
// leaves the file as it was until it is complete, with the journal kept
// through a Ctrl-C of its own.
TEST_F(OutputFile, AKilledRunOverAMeasurementLeavesItUntilTheResumedRunIsComplete) {
  const std::string measured = folder_.file("measured.ti3"), journal = measured + ".journal";
  ASSERT_EQ(patches(measured, show_).status, 0);
  const std::string before = zel::e2e::readFile(measured);
  ASSERT_EQ(patches(measured, killingShow(folder_, "killing", 4)).status, 128 + SIGKILL);
  EXPECT_EQ(zel::e2e::readFile(measured), before);
  ASSERT_TRUE(std::filesystem::exists(journal));

  const Result interrupted = patches(measured, interruptingShow(folder_, "interrupting", 3), {"--resume"});
  EXPECT_EQ(interrupted.status, 130) << interrupted.output;
  EXPECT_NE(interrupted.output.find("interrupted after 5 of 13 patches; " + measured + " was left as it was"),
            std::string::npos)
      << interrupted.output;
  EXPECT_NE(interrupted.output.find(journal + " keeps them for --resume"), std::string::npos) << interrupted.output;
  EXPECT_EQ(zel::e2e::readFile(measured), before);

  std::remove(folder_.file("show.count").c_str());
  const Result resumed = patches(measured, show_, {"--resume"});
  EXPECT_EQ(resumed.status, 0) << resumed.output;
  EXPECT_EQ(showRuns(folder_, "show"), 8);
  EXPECT_EQ(measurementOf(measured).patches.size(), 13u);
  EXPECT_FALSE(measurementOf(measured).partial);
  EXPECT_FALSE(std::filesystem::exists(journal));
}

}  // namespace
}  // namespace zel::workflow::output_files
