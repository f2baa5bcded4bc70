// zel-read's real command line (its table of commands and options) over any
// words, NUL-separated: every line is taken or refused with a reason, never
// anything else; a taken line names a command of the table and at most as
// many files as the command takes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/fuzz/parser_fuzz.h"
#include "tools/cli/commands.h"
#include "tools/cli/core/command_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using zelfuzz::require;
  const std::vector<std::string> words = zelfuzz::commandLineOf("zel-read", zelfuzz::textOf(data, size));
  if (words.size() > 64) return 0;
  std::vector<const char*> argv;
  for (const std::string& w : words) argv.push_back(w.c_str());
  argv.push_back(nullptr);
  const zel::tools::CommandTable& commands = zel::tools::zelReadCommands();
  zel::tools::ReadOptions options;
  const zel::tools::Outcome<void> parsed =
      zel::tools::parseReadOptions(commands, static_cast<int>(words.size()), argv.data(), 0x1234, options);
  if (!parsed) {
    require(!parsed.error.empty());
    return 0;
  }
  if (options.help || options.version) return 0;
  const zel::tools::CommandRow* row = commands.of(options.command);
  require(row != nullptr);
  require(options.inputs.size() <= row->files + (options.command == zel::tools::Command::Serve ? 1u : 0u));
  return 0;
}
