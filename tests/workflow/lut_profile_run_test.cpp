// A display whose channels do not add, made here as a LittleCMS profile and
// shown by zel-emulate: zel-read chart (400 patches), zel-read patches,
// zel-read profile with each --type, then zel-read verify of each profile
// against a second chart's measurement. The lookup tables come near the
// display where the matrix cannot (the second chart shares its white,
// primaries and ramps with the first; its mixtures are others).
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/display/crosstalk_profile.h"
#include "tests/workflow/workflow_run.h"

namespace zel::workflow {
namespace {

// verify's summary: the average and the maximum.
bool summaryOf(const std::string& output, double& average, double& maximum) {
  std::smatch found;
  const std::regex summary("Delta E 2000: average ([0-9.]+), 95th percentile [0-9.]+, maximum ([0-9.]+)");
  if (!std::regex_search(output, found, summary)) return false;
  average = std::stod(found[1]);
  maximum = std::stod(found[2]);
  return true;
}

Result measure(const RunFolder& folder, const std::string& icc, const std::string& chart, const std::string& out) {
  return readUnder({"--display", icc, "--display-white", "120"},
                   {"patches", chart, "-o", out, "--settle", "0", "--show-command", countingShow(folder, "show")});
}

TEST(LutProfileRun, TheTablesFollowADisplayWhoseChannelsDoNotAdd) {
  RunFolder folder;
  const std::string icc = folder.file("dimming.icc");
  const std::vector<std::uint8_t> bytes = zel::testing::crossTalkProfile(zel::testing::CrossTalk{0.05});
  ASSERT_FALSE(bytes.empty());
  std::ofstream(icc, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  const std::string chart = folder.file("chart.ti1"), others = folder.file("others.ti1");
  ASSERT_EQ(read({"chart", "-o", chart, "--patches", "400"}).status, 0);
  ASSERT_EQ(read({"chart", "-o", others, "--patches", "100", "--seed", "9"}).status, 0);
  const std::string measured = folder.file("measured.ti3"), again = folder.file("again.ti3");
  const Result first = measure(folder, icc, chart, measured);
  ASSERT_EQ(first.status, 0) << first.output;
  const Result second = measure(folder, icc, others, again);
  ASSERT_EQ(second.status, 0) << second.output;

  double averages[2] = {0, 0}, maxima[2] = {0, 0};
  const char* types[2] = {"matrix", "lut"};
  for (int i = 0; i < 2; ++i) {
    const std::string profile = folder.file(std::string(types[i]) + ".icc");
    const Result made = read({"profile", measured, "-o", profile, "--type", types[i]});
    ASSERT_EQ(made.status, 0) << made.output;
    const Result verified = read({"verify", again, "--profile", profile});
    ASSERT_EQ(verified.status, 0) << verified.output;
    ASSERT_TRUE(summaryOf(verified.output, averages[i], maxima[i])) << verified.output;
    std::printf("verify against %s: average %.3f, maximum %.3f\n", types[i], averages[i], maxima[i]);
  }
  EXPECT_GT(averages[0], 0.6);
  EXPECT_LE(averages[1], 0.3);
  EXPECT_LE(maxima[1], 1.5);
}

}  // namespace
}  // namespace zel::workflow
