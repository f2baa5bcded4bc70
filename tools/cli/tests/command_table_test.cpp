// zel-read's table of commands held to what the program relies on: every
// option has its row, every command runs one way, and each command's
// example in its help is a line the command takes.
#include "tools/cli/core/command_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tools/cli/commands.h"

namespace zel::tools {
namespace {

constexpr uint16_t kProductId = 0x0001;

// The words of an example as a shell splits them, 'quoted' words whole.
std::vector<std::string> words(const std::string& line) {
  std::vector<std::string> out;
  std::string word;
  bool quoted = false;
  bool inWord = false;
  for (const char c : line) {
    if (c == '\'') {
      quoted = !quoted;
      inWord = true;
    } else if (c == ' ' && !quoted) {
      if (inWord) out.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) out.push_back(word);
  return out;
}

Outcome<void> parse(const std::vector<std::string>& line, ReadOptions& options) {
  std::vector<const char*> argv;
  for (const std::string& word : line) argv.push_back(word.c_str());
  argv.push_back(nullptr);
  return parseReadOptions(zelReadCommands(), static_cast<int>(line.size()), argv.data(), kProductId, options);
}

TEST(CommandTable, EveryOptionACommandTakesHasExactlyOneRow) {
  std::set<Option> rows;
  for (const OptionRow* row = optionRowsBegin(); row != optionRowsEnd(); ++row) {
    EXPECT_TRUE(rows.insert(row->option).second) << row->name;
  }
  for (const CommandRow& command : zelReadCommands()) {
    for (const OptionUse& use : command.options) {
      EXPECT_EQ(rows.count(use.option), 1u) << command.name << " " << static_cast<int>(use.option);
    }
  }
  EXPECT_EQ(rows.count(Option::Help), 1u);
  EXPECT_EQ(rows.count(Option::Version), 1u);
}

TEST(CommandTable, EveryCommandHasOneRowThatRunsItOneWay) {
  std::set<Command> seen;
  std::set<std::string> names;
  for (const CommandRow& row : zelReadCommands()) {
    SCOPED_TRACE(row.name);
    EXPECT_TRUE(seen.insert(row.command).second);
    EXPECT_TRUE(names.insert(row.name).second);
    // The session starts the instrument for `measure`; `run` is given none.
    EXPECT_NE(row.run == nullptr, row.measure == nullptr);
    EXPECT_EQ((row.needs & kNeedsInstrument) != 0, row.measure != nullptr);
    // Ctrl-C's flag is looked at by the runs that take readings only.
    if (row.ctrlC == CtrlC::EndsTheRun) {
      EXPECT_NE(row.measure, nullptr);
    }
  }
}

// A name twice only with a different option to come with each time (serve's
// --settle with --patches and with --calibrate), so that the line given
// says which use it is.
TEST(CommandTable, ACommandTakesEachOptionNameOnceWithEachOtherOptionAndWhatItsOptionsNeed) {
  for (const CommandRow& row : zelReadCommands()) {
    SCOPED_TRACE(row.name);
    std::set<std::pair<std::string, int>> names;
    std::set<Option> options;
    for (const OptionUse& use : row.options) {
      const int with = use.onlyWithSet ? static_cast<int>(use.onlyWith) : -1;
      EXPECT_TRUE(names.insert({optionRow(use.option).name, with}).second) << optionRow(use.option).name;
      options.insert(use.option);
    }
    for (const OptionUse& use : row.options) {
      if (use.onlyWithSet) {
        EXPECT_EQ(options.count(use.onlyWith), 1u) << optionRow(use.option).name;
      }
    }
  }
}

TEST(CommandTable, EachExampleIsALineItsCommandTakes) {
  for (const CommandRow& row : zelReadCommands()) {
    SCOPED_TRACE(row.example);
    std::vector<std::string> line = words(row.example);
    ASSERT_GE(line.size(), 2u);
    EXPECT_EQ(line[0], "zel-read");
    EXPECT_EQ(line[1], row.name);
    ReadOptions options;
    const Outcome<void> parsed = parse(line, options);
    EXPECT_TRUE(parsed) << parsed.error;
    EXPECT_EQ(options.command, row.command);
  }
}

TEST(CommandTable, AnOptionAppliesToTheCommandsThatTakeItOutrightThenToThoseThatTakeItWithAnother) {
  struct Case {
    const char* option;
    const char* commands;
  };
  const Case cases[] = {
      {"--product-id", "info, xyz, ambient, watch, serve, patches and calibrate"},
      {"--output",
       "xyz, watch, plot, profile, ccmx, verify, chart, patches, calibrate, calibration, serve --patches and serve "
       "--calibrate"},
      {"--patches", "chart and serve"},
      {"--settle", "patches, calibrate, serve --patches and serve --calibrate"},
      // serve takes its own --white outright, and calibrate's with --calibrate.
      {"--white", "xyz, watch, verify, serve and calibrate"},
      {"--tone-curve", "verify, calibrate and serve --calibrate"},
      {"--count", "xyz"},
      {"--help", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(appliesTo(zelReadCommands(), c.option), c.commands) << c.option;
}

// One name, two options: the one taken is the one whose other option the
// line gives, wherever that stands on it.
TEST(CommandTable, ANameTakenTwiceIsTheUseWhoseOtherOptionIsGiven) {
  struct Case {
    std::vector<std::string> line;
    std::string calibrationWhite;  // as read, or the default
    bool referenceWhite;           // serve's own --white was read
    std::string refused;           // the refusal's text, or empty
  };
  const Case cases[] = {
      {{"zel-read", "serve", "--white", "95,100,108"}, "D65", true, ""},
      {{"zel-read", "serve", "--white", "D50", "--calibrate", "-o", "d.cal"}, "D50", false, ""},
      {{"zel-read", "serve", "--calibrate", "--white", "6500", "-o", "d.cal"}, "6500", false, ""},
      // Without --calibrate, a white that is no X,Y,Z is the meter's white to adjust to.
      {{"zel-read", "serve", "--white", "D50"}, "D50", false, ""},
      {{"zel-read", "serve", "--settle", "10"},
       "D65",
       false,
       "--settle applies to serve only with --patches CHART.ti1 or --calibrate"},
      {{"zel-read", "serve", "--tone-curve", "2.4"},
       "D65",
       false,
       "--tone-curve applies to serve only with --calibrate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line[2] + " " + c.line[3]);
    ReadOptions options;
    const Outcome<void> parsed = parse(c.line, options);
    if (!c.refused.empty()) {
      EXPECT_FALSE(parsed);
      EXPECT_NE(parsed.error.find(c.refused), std::string::npos) << parsed.error;
      continue;
    }
    ASSERT_TRUE(parsed) << parsed.error;
    EXPECT_EQ(options.calibrationWhite, c.calibrationWhite);
    EXPECT_EQ(options.white.has_value(), c.referenceWhite);
  }
}

TEST(CommandTable, HelpNamesTheCommandBeforeItsOwnOrTheWholeListWithout) {
  struct Case {
    std::vector<std::string> line;
    Command command;
  };
  const Case cases[] = {
      {{"zel-read", "--help"}, Command::None},
      {{"zel-read", "--help", "xyz"}, Command::None},  // nothing after --help is read
      {{"zel-read", "xyz", "--help"}, Command::Xyz},
      {{"zel-read", "patches", "-h"}, Command::Patches},
  };
  for (const Case& c : cases) {
    ReadOptions options;
    EXPECT_TRUE(parse(c.line, options));
    EXPECT_TRUE(options.help);
    EXPECT_EQ(options.command, c.command) << c.line.back();
  }
}

}  // namespace
}  // namespace zel::tools
