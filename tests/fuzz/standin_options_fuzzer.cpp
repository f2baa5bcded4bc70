// ZEL_EMULATE_OPTIONS as the libusb stand-in reads it (one option or value
// a line): any text is taken or refused with a reason, and what is taken
// leaves no COMMAND behind (the stand-in runs none). Texts naming a path are
// left out, as for zel-emulate's command line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "emulator/standin/standin_options.h"
#include "tests/fuzz/parser_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using zelfuzz::require;
  const std::string text(zelfuzz::textOf(data, size));
  // The environment holds C strings: no NUL within.
  if (text.find('\0') != std::string::npos || text.find('/') != std::string::npos) return 0;
  require(setenv(zel::emulator::kStandinOptionsVariable, text.c_str(), 1) == 0);
  zel::emulator::EmulateOptions options;
  const std::optional<std::string> refused = zel::emulator::readStandinOptions(options);
  if (refused) {
    require(!refused->empty());
    return 0;
  }
  require(!options.help && !options.version);
  require(options.displayProfile.empty());
  require(options.command == nullptr);
  return 0;
}
