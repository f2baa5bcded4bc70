// The program's arguments as UTF-8 text. On Windows the C runtime's argv
// is in the ANSI code page, where a name outside it arrives as question
// marks: there the arguments are read from the UTF-16 command line.
#pragma once

#include <string>
#include <vector>

namespace zel::tools {

// argv[0] first, as main received it.
std::vector<std::string> programArguments(int argc, char** argv);

}  // namespace zel::tools
