// A run of zel-read patches that ends early, by Ctrl-C, by a failed reading
// or by a show command that fails, keeps every patch measured so far; and
// --resume measures only the rest, giving the file of one whole run.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/workflow/workflow_run.h"
#include "tools/display/cgats/measurement_file.h"

namespace zel::workflow {
namespace {

// Each Resume test starts from a folder holding a chart and the file of one uninterrupted run,
// which the fixture makes first and later compares against. The test then cuts a second run short,
// with a show script or an injected fault, and checks the exit status, the output and what the cut
// file holds. Resuming is judged by how often its own counting script ran and by the bytes of the
// file afterwards. The last test does without the fixture and covers a show command that cannot be
// started.
constexpr int kPatches = 24;
const std::vector<std::string> kDisplay{"--display", "srgb"};

class Resume : public ::testing::Test {
 protected:
  // A fixed CREATED, so that the files of separate runs compare byte for
  // byte; zel-read inherits it.
  void SetUp() override {
    ASSERT_EQ(setenv("SOURCE_DATE_EPOCH", "1700000000", 1), 0);
    const Result made =
        read({"chart", "-o", chart_, "--patches", std::to_string(kPatches), "--greys", "4", "--seed", "7"});
    ASSERT_EQ(made.status, 0) << made.output;
    show_ = countingShow(folder_, "show");
    const Result whole = measure(kDisplay, oneRun_, show_, false);
    ASSERT_EQ(whole.status, 0) << whole.output;
  }

  void TearDown() override { unsetenv("SOURCE_DATE_EPOCH"); }

  Result measure(const std::vector<std::string>& emulateOptions, const std::string& out, const std::string& show,
                 bool resume) {
    return measureWith(emulateOptions, out, show,
                       resume ? std::vector<std::string>{"--resume"} : std::vector<std::string>{});
  }

  Result measureWith(const std::vector<std::string>& emulateOptions, const std::string& out, const std::string& show,
                     const std::vector<std::string>& more) {
    std::vector<std::string> args{"patches", chart_, "-o", out, "--settle", "0", "--show-command", show};
    args.insert(args.end(), more.begin(), more.end());
    return readUnder(emulateOptions, args);
  }

  // The journal holds the chart's first `kept` patches.
  void expectJournalKept(const std::string& path, size_t kept) {
    const auto journal = display::readJournalText(zel::e2e::readFile(path), path);
    ASSERT_TRUE(journal) << journal.error;
    EXPECT_TRUE(journal->partial);
    ASSERT_EQ(journal->patches.size(), kept);
    for (size_t i = 0; i < kept; ++i) EXPECT_EQ(journal->patches[i].id, std::to_string(i + 1));
  }

  // The cut file holds the chart's first `kept` patches and says it is partial.
  void expectKept(const std::string& path, size_t kept) {
    const display::Measurement partial = measurementOf(path);
    EXPECT_TRUE(partial.partial);
    // Fatal because the loop below indexes by `kept`. It leaves only this helper; the calling test
    // goes on.
    ASSERT_EQ(partial.patches.size(), kept);
    for (size_t i = 0; i < kept; ++i) EXPECT_EQ(partial.patches[i].id, std::to_string(i + 1));
  }

  // --resume shows only the patches not yet measured and ends with the
  // whole run's file, byte for byte.
  void expectResumedToOneRun(const std::string& path, int left) {
    // The folder outlives the loop's cases and writing the script again does not touch its
    // counter. Left in place, the second case would go on from 16 and read 35, not 19.
    std::remove(folder_.file("rest.count").c_str());  // counted afresh for each resume
    const std::string rest = countingShow(folder_, "rest");
    const Result resumed = measure(kDisplay, path, rest, true);
    ASSERT_EQ(resumed.status, 0) << resumed.output;
    EXPECT_EQ(showRuns(folder_, "rest"), left);
    EXPECT_EQ(zel::e2e::readFile(path), zel::e2e::readFile(oneRun_));
  }

  // Declared before the paths, whose initialisers call its file(); members are initialised in
  // order of declaration.
  RunFolder folder_;
  const std::string chart_ = folder_.file("chart.ti1");
  const std::string oneRun_ = folder_.file("one.ti3");
  std::string show_;
};

// The scripts are all written before the loop starts, under names of their own, so no case shares
// another's counter. The script in show_ has already counted the fixture's run, which does no harm
// because it never tests its number.
TEST_F(Resume, ARunEndedEarlyKeepsItsPatchesAndResumesToTheFileOfOneRun) {
  const struct {
    const char* what;
    std::vector<std::string> emulateOptions;
    std::string show;
    int status;
    const char* said;
    // One less than the patch at which the case is cut: 9 gives 8, 6 gives 5 and 4 gives 3.
    size_t kept;
  } cases[] = {
      // Ctrl-C while the ninth patch is being shown (zel-read is the
      // script's parent).
      {"Ctrl-C", kDisplay, interruptingShow(folder_, "interrupting", 9), 130, "interrupted after 8 of 24 patches", 8},
      {"a failed reading",
       {"--display", "srgb", "--fault", "bad-status:measure:6:1"},
       show_,
       1,
       "reading patch 6 (RGB",
       5},
      {"a show command that fails", kDisplay,
       countingShow(folder_, "failing", "if [ $n -eq 4 ]; then echo 'no display on :7' >&2; exit 3; fi"), 1,
       "exited with status 3:\nno display on :7", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string cut = folder_.file("cut.ti3");
    const Result ended = measure(c.emulateOptions, cut, c.show, false);
    EXPECT_EQ(ended.status, c.status) << ended.output;
    EXPECT_NE(ended.output.find(c.said), std::string::npos) << ended.output;
    // Only the failures end with this line; for Ctrl-C the count is already part of `said`.
    if (c.status == 1) {
      EXPECT_NE(ended.output.find("stopped after " + std::to_string(c.kept) + " of 24 patches"), std::string::npos)
          << ended.output;
    }
    expectKept(cut, c.kept);
    // 24 patches less those kept: 16, 19 and 21 left to show.
    expectResumedToOneRun(cut, kPatches - static_cast<int>(c.kept));
    // Every case writes the same path, so the file must go before the next one or its checks could
    // read this case's patches.
    std::remove(cut.c_str());
  }
}

// Whites whose luminance keyword came out with a last digit off after a
// resume (272.2639999 for 272.264) when it was derived again from the
// white's row; a run ended by Ctrl-C and resumed is the file of one run.
TEST_F(Resume, AResumedRunOfAnyWhiteIsTheFileOfOneRun) {
  for (const char* white : {"250", "333.333", "187.7", "187.757"}) {
    SCOPED_TRACE(white);
    const std::vector<std::string> display{"--display", "srgb", "--display-white", white};
    const std::string one = folder_.file("one-white.ti3"), cut = folder_.file("cut-white.ti3");
    for (const char* count : {"show.count", "interrupting.count"}) std::remove(folder_.file(count).c_str());
    ASSERT_EQ(measure(display, one, show_, false).status, 0);
    ASSERT_EQ(measure(display, cut, interruptingShow(folder_, "interrupting", 6), false).status, 130);
    const Result resumed = measure(display, cut, show_, true);
    ASSERT_EQ(resumed.status, 0) << resumed.output;
    EXPECT_EQ(zel::e2e::readFile(cut), zel::e2e::readFile(one));
    std::remove(one.c_str());
    std::remove(cut.c_str());
  }
}

// Each patch goes into the journal beside the file as it is measured: a run
// killed outright keeps them there (and writes no file), one ended by
// Ctrl-C writes them into the partial file and removes the journal; either
// resumes to the file of one run, to the last digit of a mean of three
// readings, and removes the journal.
TEST_F(Resume, AKilledRunKeepsItsPatchesInTheJournalAndResumesToTheFileOfOneRun) {
  const std::vector<std::string> display{"--display", "srgb", "--display-white", "250"};
  const std::vector<std::string> three{"--average", "3"};
  const std::string one = folder_.file("one-of-three.ti3");
  ASSERT_EQ(measureWith(display, one, show_, three).status, 0);
  const struct {
    const char* what;
    std::string show;
    int status;
    bool journal;  // where the patches measured are: the journal, or the partial file
  } cases[] = {
      {"SIGKILL", killingShow(folder_, "killing", 8), 128 + SIGKILL, true},
      {"Ctrl-C", interruptingShow(folder_, "interrupting", 8), 130, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string cut = folder_.file("cut.ti3"), journal = cut + ".journal";
    const Result ended = measureWith(display, cut, c.show, three);
    EXPECT_EQ(ended.status, c.status) << ended.output;
    if (c.journal) {
      EXPECT_FALSE(std::filesystem::exists(cut));
      expectJournalKept(journal, 7);
      // Made as the measurement is: the process's umask on 0666.
      EXPECT_EQ(std::filesystem::status(journal).permissions(), std::filesystem::status(one).permissions());
    } else {
      EXPECT_FALSE(std::filesystem::exists(journal));
      expectKept(cut, 7);
    }
    std::remove(folder_.file("rest.count").c_str());
    const Result resumed = measureWith(display, cut, countingShow(folder_, "rest"), {"--average", "3", "--resume"});
    ASSERT_EQ(resumed.status, 0) << resumed.output;
    EXPECT_EQ(showRuns(folder_, "rest"), kPatches - 7);
    EXPECT_EQ(zel::e2e::readFile(cut), zel::e2e::readFile(one));
    EXPECT_FALSE(std::filesystem::exists(journal));
    std::remove(cut.c_str());
  }
}

// A run killed while it wrote a patch's line leaves the line cut short:
// --resume goes on from the last whole one and measures that patch again.
TEST_F(Resume, AJournalWithALineCutShortResumesFromItsLastWholeLine) {
  const std::string cut = folder_.file("cut.ti3"), journal = cut + ".journal";
  ASSERT_EQ(measure(kDisplay, cut, killingShow(folder_, "killing", 10), false).status, 128 + SIGKILL);
  expectJournalKept(journal, 9);
  std::string text = zel::e2e::readFile(journal);
  const size_t ninth = text.rfind('\n', text.size() - 2) + 1;
  text.erase(ninth + (text.size() - ninth) / 2);  // the ninth patch's line, half written
  std::ofstream(journal, std::ios::binary | std::ios::trunc) << text;
  expectJournalKept(journal, 8);
  expectResumedToOneRun(cut, kPatches - 8);
  EXPECT_FALSE(std::filesystem::exists(journal));
}

// Without --resume a run does not begin over a journal, whose patches it
// would lose; with it, a journal of another chart, or of another
// calibration, is refused as a partial file is. Nothing is shown, and the
// journal stays as it was.
TEST_F(Resume, AJournalIsNeverLostAndOneOfAnotherChartOrCalibrationIsRefused) {
  const std::string other = folder_.file("other.ti1");
  ASSERT_EQ(read({"chart", "-o", other, "--patches", std::to_string(kPatches), "--greys", "4", "--seed", "8"}).status,
            0);
  const std::string cut = folder_.file("cut.ti3"), journal = cut + ".journal";
  ASSERT_EQ(measure(kDisplay, cut, killingShow(folder_, "killing", 16), false).status, 128 + SIGKILL);
  const std::string before = zel::e2e::readFile(journal);
  const std::string never = countingShow(folder_, "never", "exit 0");
  const struct {
    const char* what;
    std::vector<std::string> args;
    const char* said;
  } cases[] = {
      {"no --resume",
       {"patches", chart_, "-o", cut, "--show-command", never},
       "holds the patches of a run that did not end: --resume goes on with them"},
      {"another chart", {"patches", other, "-o", cut, "--show-command", never, "--resume"}, "sample '14' is RGB"},
      {"another calibration",
       {"patches", chart_, "-o", cut, "--show-command", never, "--resume", "--calibration", "1"},
       "it was measured with calibration 0, not 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Result refused = readUnder(kDisplay, c.args);
    EXPECT_EQ(refused.status, 2) << refused.output;
    EXPECT_NE(refused.output.find(c.said), std::string::npos) << refused.output;
    EXPECT_EQ(showRuns(folder_, "never"), 0);
    EXPECT_EQ(zel::e2e::readFile(journal), before);
    EXPECT_FALSE(std::filesystem::exists(cut));
  }
  EXPECT_NE(readUnder(kDisplay, cases[1].args).output.find("--resume: " + journal + ": sample '14'"),
            std::string::npos);
}

TEST_F(Resume, RefusesAMeasurementOfAnotherChartBeforeShowingAnything) {
  const std::string other = folder_.file("other.ti1");
  const Result made =
      read({"chart", "-o", other, "--patches", std::to_string(kPatches), "--greys", "4", "--seed", "8"});
  ASSERT_EQ(made.status, 0) << made.output;
  const std::string cut = folder_.file("cut.ti3");
  // Stopping at run 15 leaves 14 patches, so the cut file just reaches the first one that differs.
  // An earlier stop would leave nothing in it to contradict the other chart.
  const std::string interrupting = interruptingShow(folder_, "interrupting", 15);
  ASSERT_EQ(measure(kDisplay, cut, interrupting, false).status, 130);
  const std::string before = zel::e2e::readFile(cut);

  // The script saves its count before it reaches `exit 0`, so even a single start would be seen as
  // 1.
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
  const std::string interrupting = interruptingShow(folder_, "interrupting", 5);
  ASSERT_EQ(measure(kDisplay, cut, interrupting, false).status, 130);
  const std::string before = zel::e2e::readFile(cut);

  const std::string never = countingShow(folder_, "never", "exit 0");
  // The chart and the display are those of the cut run, which leaves the calibration as the only
  // difference to refuse.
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
  // The message is expected to name the program without its " --flag", so this also checks that
  // the command is split into words before it is run.
  EXPECT_NE(run.output.find("showing patch 1 (RGB 100 100 100): cannot run " + folder.file("absent") +
                            ": No such file or directory"),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("stopped before the first patch was measured; " + measured + " was not written"),
            std::string::npos)
      << run.output;
}

// The earlier file may come from elsewhere: its instrument's name is quoted
// as printable text, a byte that would drive a terminal shown as \xNN.
TEST_F(Resume, QuotesTheEarlierInstrumentAsPrintableText) {
  const std::string cut = folder_.file("cut.ti3");
  ASSERT_EQ(measure(kDisplay, cut, interruptingShow(folder_, "interrupting", 5), false).status, 130);
  std::string text = zel::e2e::readFile(cut);
  const std::string keyword = "INSTRUMENT\t\"model 11, EMULATED\"";
  const size_t at = text.find(keyword);
  ASSERT_NE(at, std::string::npos) << text;
  // 0x9b alone is the 8-bit CSI of a terminal, and no UTF-8.
  text.replace(at, keyword.size(),
               "INSTRUMENT\t\"other \x9b"
               "2J\"");
  std::ofstream(cut, std::ios::binary | std::ios::trunc) << text;
  const Result refused = measure(kDisplay, cut, countingShow(folder_, "never", "exit 0"), true);
  EXPECT_EQ(refused.status, 2) << refused.output;
  EXPECT_NE(refused.output.find("it was measured with other \\x9b2J, not model 11, EMULATED"), std::string::npos)
      << refused.output;
  EXPECT_EQ(refused.output.find('\x9b'), std::string::npos);
}

// A show command that does not end (on its own, or after Ctrl-C, which it
// never sees in a process group of its own) is ended with what it started,
// and the run keeps the patches measured before it.
TEST(ShowCommand, OneThatHangsIsEndedAndTheRunKeepsItsPatches) {
  RunFolder folder;
  const std::string chart = folder.file("chart.ti1");
  ASSERT_EQ(read({"chart", "-o", chart, "--patches", "13", "--greys", "4"}).status, 0);
  const std::string pid = folder.file("hanging.pid");
  const std::string mark = "echo $$ > '" + pid + "'; echo 'still drawing' >&2; ";
  const struct {
    const char* what;
    std::string first;
    int status;
    const char* said;
  } cases[] = {
      {"past --show-timeout", "if [ $n -eq 3 ]; then " + mark + "exec sleep 1000; fi", 1, "showing patch 3 (RGB "},
      {"after Ctrl-C", "if [ $n -eq 3 ]; then " + mark + "kill -INT $PPID; exec sleep 1000; fi", 130,
       "interrupted after 2 of 13 patches"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string measured = folder.file("measured.ti3");
    std::remove(folder.file("show.count").c_str());
    const std::string show = countingShow(folder, "show", c.first);
    const Result run = readUnder(
        kDisplay, {"patches", chart, "-o", measured, "--settle", "0", "--show-command", show, "--show-timeout", "500"});
    EXPECT_EQ(run.status, c.status) << run.output;
    EXPECT_NE(run.output.find(c.said), std::string::npos) << run.output;
    if (c.status == 1) {
      EXPECT_NE(run.output.find("was still running after 500 ms (--show-timeout) and was ended:\nstill drawing"),
                std::string::npos)
          << run.output;
    }
    EXPECT_EQ(measurementOf(measured).patches.size(), 2u);
    int hanging = 0;
    std::ifstream(pid) >> hanging;
    ASSERT_GT(hanging, 0);
    EXPECT_NE(kill(hanging, 0), 0) << "the show command was left running";
    std::remove(measured.c_str());
    std::remove(pid.c_str());
  }
}

}  // namespace
}  // namespace zel::workflow
