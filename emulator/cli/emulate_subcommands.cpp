// The subcommands' table: each one's name, help and the client that runs
// it.
#include "emulator/cli/emulate_subcommands.h"

#include <cstdio>
#include <cstring>

#include "emulator/control/control_client.h"

namespace zel::emulator {

namespace {

struct Subcommand {
  const char* name;
  const char* help;
  int (*run)(int argc, char** argv);
};

constexpr Subcommand kSubcommands[] = {
    {"control",
     "Usage: zel-emulate control [LINE...]\n"
     "\n"
     "Sends each LINE to the control channel of the emulation it runs in\n"
     "(named by ZEL_EMULATE_CONTROL, which zel-emulate gives COMMAND) and\n"
     "prints each answer: ok, or error: and why. Without LINE it sends the\n"
     "lines of its standard input. A LINE is one command, such as\n"
     "  xyz 41.24,21.26,1.93   counts 1,2,3,4   ambient 500   rgb 1,0.5,0\n"
     "  fault stall:measure    clear-faults     unplug        plug\n"
     "  calibration desk.cal   calibration off\n"
     "(see 'zel-emulate --help' for each). From outside the emulation, set\n"
     "ZEL_EMULATE_CONTROL to the path given to zel-emulate --control.\n"
     "\n"
     "Exit status: 0 when every answer was ok, 1 when one was not, 2 for a\n"
     "LINE that holds a newline, 125 when there is no channel to talk to.\n",
     runControlClient},
    {"show",
     "Usage: zel-emulate show R G B\n"
     "\n"
     "Tells the display that zel-emulate --display emulates to show R, G, B,\n"
     "each 0 to 1 (such as 1 0.5 0), through the control channel named by\n"
     "ZEL_EMULATE_CONTROL. Prints nothing once it is shown; a refusal goes to\n"
     "standard error.\n"
     "\n"
     "Exit status: 0 when it is shown, 1 when it was refused, 2 for anything\n"
     "but three such numbers, 125 when there is no channel to talk to.\n",
     runShowClient},
};

// No LINE and no colour starts with a dash: --help among the words is a
// request for help wherever it stands.
bool asksForHelp(int argc, char** argv) {
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::optional<int> runSubcommand(int argc, char** argv) {
  if (argc < 2) {
    return std::nullopt;
  }
  for (const Subcommand& subcommand : kSubcommands) {
    if (std::strcmp(argv[1], subcommand.name) != 0) {
      continue;
    }
    if (asksForHelp(argc - 2, argv + 2)) {
      std::fputs(subcommand.help, stdout);
      return 0;
    }
    return subcommand.run(argc - 2, argv + 2);
  }
  return std::nullopt;
}

}  // namespace zel::emulator
