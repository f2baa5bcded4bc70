// zel-emulate's subcommands, `zel-emulate control` and `zel-emulate show`,
// run alike by its Linux and its Windows program: one row each, with the
// help that --help (or -h) anywhere among their words prints.
#pragma once

#include <optional>

namespace zel::emulator {

// Runs the subcommand that argv[1] names: its exit status; nothing when
// argv[1] names none (zel-emulate's options follow instead).
std::optional<int> runSubcommand(int argc, char** argv);

}  // namespace zel::emulator
