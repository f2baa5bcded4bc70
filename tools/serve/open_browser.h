// Starts the desktop's browser on the page, as `zel-read serve --open`
// asks: the desktop's own opener with the address as its one argument
// (xdg-open; on Windows, ShellExecuteW's handler of http addresses), never
// through a command shell.
#pragma once

#include <string>

namespace zel::tools::serve {

// Whether the opener could be started (not whether a browser appeared).
bool openInBrowser(const std::string& address);

}  // namespace zel::tools::serve
