// How zel-read tells people that a call of the library failed: what it was
// doing, the error's name and code, and a line of help.
#pragma once

#include <string>

#include "tools/reading/reading.h"

namespace zel::tools {

// What the run was doing at `step` ("startup", "calibration", "ambient" or
// "xyz"), as the message says it.
const char* stepText(const char* step);

// The library's reason for a failure, with a line of help, on standard
// error; `what` names what failed.
void describeFailure(const Failure& failure, const std::string& what);

}  // namespace zel::tools
