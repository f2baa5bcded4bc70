// zel-read patches refuses a chart it cannot measure, naming the line or
// the sample, with exit status 2, before anything is shown or read and
// before the measurement file is written.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "tests/workflow/workflow_run.h"

namespace zel::workflow {
namespace {

const std::string kFields = "SAMPLE_ID RGB_R RGB_G RGB_B";

std::string chartWith(const std::string& fields, int sets, const std::string& rows) {
  return "CTI1\n\nCOLOR_REP \"RGB\"\nNUMBER_OF_FIELDS 4\nBEGIN_DATA_FORMAT\n" + fields +
         "\nEND_DATA_FORMAT\n\nNUMBER_OF_SETS " + std::to_string(sets) + "\nBEGIN_DATA\n" + rows + "END_DATA\n";
}

TEST(ChartRefusal, EveryMalformedChartIsRefusedBeforeTheFirstReading) {
  const struct {
    const char* what;
    std::string text;
    const char* said;
  } cases[] = {
      {"no CGATS", "hello\nworld\n", "not a chart: the sheet type is"},
      {"a missing field", chartWith("SAMPLE_ID RGB_R RGB_G XYZ_Y", 1, "1 100 100 100\n"), "no RGB_B field"},
      {"above 100", chartWith(kFields, 2, "1 100 100 100\n2 0 100.5 0\n"),
       "sample '2' (set 2): RGB_G 100.5 lies outside 0 to 100"},
      {"below 0", chartWith(kFields, 2, "1 100 100 100\n2 -1 0 0\n"),
       "sample '2' (set 2): RGB_R -1 lies outside 0 to 100"},
      {"a repeated ID", chartWith(kFields, 3, "1 100 100 100\n2 0 0 0\n1 50 50 50\n"),
       "sample '1' (set 3): SAMPLE_ID repeats"},
      // Without a quoted keyword before it: LittleCMS 2.14 reads an empty
      // quoted cell as the last quoted text it met.
      {"an empty ID",
       "CTI1\nNUMBER_OF_FIELDS 4\nBEGIN_DATA_FORMAT\n" + kFields +
           "\nEND_DATA_FORMAT\nNUMBER_OF_SETS 2\nBEGIN_DATA\n1 100 100 100\n\"\" 0 0 0\nEND_DATA\n",
       "set 2 has no SAMPLE_ID"},
      {"a value short", chartWith(kFields, 2, "1 100 100 100\n2 0 0\n"), "sample '2' (set 2): RGB_B ''"},
      {"fewer sets than said", chartWith(kFields, 3, "1 100 100 100\n2 0 0 0\n"), "Line 14, Count mismatch"},
      {"no sets", "CTI1\n\nNUMBER_OF_FIELDS 4\nBEGIN_DATA_FORMAT\n" + kFields + "\nEND_DATA_FORMAT\n", "no sets"},
  };
  RunFolder folder;
  const std::string chart = folder.file("chart.ti1"), measured = folder.file("measured.ti3");
  const std::string show = countingShow(folder, "show");
  for (const auto& c : cases) {
    std::ofstream(chart) << c.text;
    const Result result = readUnder({"--display", "srgb"}, {"patches", chart, "-o", measured, "--show-command", show});
    EXPECT_EQ(result.status, 2) << c.what << "\n" << result.output;
    EXPECT_NE(result.output.find("zel-read: " + chart + ": "), std::string::npos) << c.what << "\n" << result.output;
    EXPECT_NE(result.output.find(c.said), std::string::npos) << c.what << "\n" << result.output;
    EXPECT_NE(access(measured.c_str(), F_OK), 0) << c.what << ": the measurement was written";
  }
  EXPECT_EQ(showRuns(folder, "show"), 0);

  // The same chart made whole is measured: the refusals above were the
  // chart's, not the command line's.
  std::ofstream(chart) << chartWith(kFields, 2, "1 100 100 100\n2 0 50 0\n");
  const Result measuredRun =
      readUnder({"--display", "srgb"}, {"patches", chart, "-o", measured, "--settle", "0", "--show-command", show});
  EXPECT_EQ(measuredRun.status, 0) << measuredRun.output;
  EXPECT_EQ(showRuns(folder, "show"), 2);
}

TEST(ChartRefusal, AChartThatCannotBeReadIsRefused) {
  RunFolder folder;
  const Result result =
      readUnder({"--display", "srgb"}, {"patches", folder.file("absent.ti1"), "-o", folder.file("m.ti3")});
  EXPECT_EQ(result.status, 2) << result.output;
  EXPECT_NE(result.output.find("absent.ti1"), std::string::npos) << result.output;
}

}  // namespace
}  // namespace zel::workflow
