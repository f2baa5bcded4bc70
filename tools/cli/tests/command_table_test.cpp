// zel-read's table of commands held to what the program relies on: every
// option has its row, every command runs one way, and each command's
// example in its help is a line the command takes.
#include "tools/cli/core/command_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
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

TEST(CommandTable, ACommandTakesEachOptionNameOnceAndWhatItsOptionsNeed) {
  for (const CommandRow& row : zelReadCommands()) {
    SCOPED_TRACE(row.name);
    std::set<std::string> names;
    std::set<Option> options;
    for (const OptionUse& use : row.options) {
      EXPECT_TRUE(names.insert(optionRow(use.option).name).second) << optionRow(use.option).name;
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
      {"--product-id", "info, xyz, ambient, watch, serve and patches"},
      {"--output", "xyz, watch, plot, profile, ccmx, verify, chart, patches and serve --patches"},
      {"--patches", "chart and serve"},
      {"--settle", "patches and serve --patches"},
      {"--count", "xyz"},
      {"--help", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(appliesTo(zelReadCommands(), c.option), c.commands) << c.option;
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
