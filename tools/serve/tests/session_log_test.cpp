// The session's CSV log: rows in order after the header, the oldest going
// half the log at a time, the correction named in each row.
#include "tools/serve/session_log.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tools/log/reading_log.h"

namespace {

using zel::tools::Failure;
using zel::tools::Outcome;
using zel::tools::Quantity;
using zel::tools::Reading;
using zel::tools::serve::SessionLog;

// A failed reading needs no measured values; the number goes into the timestamp, which rowsKept()
// expects at the start of each row.
Reading numbered(int n) {
  Reading reading;
  reading.timestamp = "row-" + std::to_string(n);
  reading.failure = Failure{"xyz", 0x00010005u, 1};
  return reading;
}

// The newline that ends the text adds no empty line, so the size is the header plus the rows.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The numbers of the rows kept, in the order the log gives them.
std::vector<int> rowsKept(const SessionLog& log) {
  const std::vector<std::string> lines = linesOf(log.csv());
  EXPECT_FALSE(lines.empty());
  // Expects the header without a correction, so this helper suits only logs made without one.
  EXPECT_EQ(lines.front(), zel::tools::csvHeader(Quantity::Xyz));
  std::vector<int> numbers;
  for (size_t i = 1; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].rfind("row-", 0), 0u) << lines[i];
    // Skips "row-"; stoi() then stops at the first character that is not a digit, so the rest of
    // the row does not matter.
    numbers.push_back(std::stoi(lines[i].substr(4)));
  }
  return numbers;
}

// Both ends are included.
std::vector<int> range(int first, int last) {
  std::vector<int> numbers;
  for (int n = first; n <= last; ++n) numbers.push_back(n);
  return numbers;
}

TEST(SessionLog, KeepsRowsInOrderAndDropsTheOldestHalfAtATime) {
  SessionLog log(6);
  const Outcome<void> opened = log.open();
  ASSERT_TRUE(opened) << opened.error;
  EXPECT_TRUE(rowsKept(log).empty());
  struct Step {
    int addedUpTo;
    std::vector<int> kept;
  };
  const Step steps[] = {
      {2, range(1, 2)}, {6, range(1, 6)}, {7, range(4, 7)}, {9, range(4, 9)}, {10, range(7, 10)}, {25, range(22, 25)},
  };
  int added = 0;
  for (const Step& step : steps) {
    while (added < step.addedUpTo) log.add(numbered(++added));
    EXPECT_EQ(rowsKept(log), step.kept) << "after " << added << " rows";
  }
}

TEST(SessionLog, ReadingTheLogLeavesItToGoOnWriting) {
  SessionLog log(100);
  const Outcome<void> opened = log.open();
  ASSERT_TRUE(opened) << opened.error;
  for (int n = 1; n <= 30; ++n) {
    log.add(numbered(n));
    ASSERT_EQ(rowsKept(log), range(1, n));
  }
}

TEST(SessionLog, NamesTheCorrectionInTheHeaderAndEachRow) {
  SessionLog log(10, "display.ccmx");
  const Outcome<void> opened = log.open();
  ASSERT_TRUE(opened) << opened.error;
  log.add(numbered(1));
  const std::vector<std::string> lines = linesOf(log.csv());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], zel::tools::csvHeader(Quantity::Xyz, "display.ccmx"));
  EXPECT_EQ(lines[1], zel::tools::csvRow(numbered(1), Quantity::Xyz, "display.ccmx"));
}

}  // namespace
