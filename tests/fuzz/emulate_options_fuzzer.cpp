// zel-emulate's real command line (its table of options before
// "-- COMMAND") over any words, NUL-separated: every line is taken or
// refused with a reason; a taken line runs the words after its first "--".
// Words naming a path are left out, so that --scene reads no more than a
// file of the folder it runs in, never a device or a pipe.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "emulator/options/emulate_options.h"
#include "tests/fuzz/parser_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using zelfuzz::require;
  const std::string_view text = zelfuzz::textOf(data, size);
  // No path reaches a file outside the current folder (--scene opens one).
  if (text.find('/') != std::string_view::npos) return 0;
  std::vector<std::string> words = zelfuzz::commandLineOf("zel-emulate", text);
  if (words.size() > 64) return 0;
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(words.size());
  zel::emulator::EmulateOptions options;
  if (const std::optional<std::string> refused = zel::emulator::parseOptions(argc, argv.data(), options)) {
    require(!refused->empty());
    return 0;
  }
  if (options.help || options.version) {
    require(options.command == nullptr);
    return 0;
  }
  // COMMAND is the rest of the line after the first "--", never empty.
  require(options.command != nullptr);
  int separator = 1;
  while (separator < argc && std::strcmp(argv[separator], "--") != 0) ++separator;
  require(separator + 1 < argc);
  require(options.command == argv.data() + separator + 1);
  require(options.command[argc - separator - 1] == nullptr);
  if (!options.sceneFile.empty()) {
    require(!options.config.scene.colours.empty() || !options.config.scene.ambients.empty());
  }
  return 0;
}
