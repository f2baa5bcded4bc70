// zel-emulate's words to its user, for both of its programs (Linux's and
// Windows'): the help, the version, and the answer to a wrong command line.
#pragma once

#include <cstdio>
#include <string>

namespace zel::emulator {

// The exit status of a wrong command line.
constexpr int kUsageError = 2;

// The --help text, with this platform's notes.
void printHelp(FILE* out);

// "zel-emulate VERSION".
void printVersion(FILE* out);

// Says on stderr why the command line is refused and where to look;
// gives kUsageError, the exit status for it.
int refuseCommandLine(const std::string& reason);

}  // namespace zel::emulator
