// Where zel-read gets libzel's six calls: linked on Linux; on Windows
// zel.dll is loaded only when a command needs the instrument, so that
// zel-read.exe starts without zel.dll and libusb-1.0.dll for the rest.
#pragma once

#include <string>

#include "tools/common/outcome.h"

namespace zel::tools {

// Whether libzel's calls can be made, or why not. On Windows the first
// call loads zel.dll (from zel-read.exe's folder, else by the usual
// search); later calls give the same answer.
Outcome<void> libzelReady();

// The file libzel's calls come from; "" when the system does not say or
// the library is not loaded.
std::string libzelFile();

}  // namespace zel::tools
