// zel-read's table of commands: a row each (commands.cpp).
#pragma once

#include "tools/cli/core/command_table.h"

namespace zel::tools {

const CommandTable& zelReadCommands();

}  // namespace zel::tools
