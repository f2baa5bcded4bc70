// zel-emulate's words to its user, for both of its programs (Linux's and
// Windows'): the help, the version, and the answer to a wrong command line.
#pragma once

#include <cstdio>
#include <string>

#include "emulator/control/exit_status.h"

namespace zel::emulator {

// The --help text, with this platform's notes.
void printHelp(FILE* out);

// "zel-emulate VERSION".
void printVersion(FILE* out);

// Says on stderr why the command line is refused and where to look;
// gives kUsageError, the exit status for it.
int refuseCommandLine(const std::string& reason);

}  // namespace zel::emulator
