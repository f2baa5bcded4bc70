// libzel's calls for a zel-read linked to the library: always there, and
// the file they come from found by the address of one of them.
#include "tools/cli/core/version_text.h"
#include "tools/cli/session/libzel_calls.h"
#include "zel.h"

namespace zel::tools {

Outcome<void> libzelReady() { return success(); }

std::string libzelFile() { return loadedFrom(reinterpret_cast<const void*>(&ZEL_Startup)); }

}  // namespace zel::tools
