// libzel's calls for a zel-read linked to the library: always there, and
// the file they come from found by the address of one of them.
#include "tools/cli/core/version_text.h"
#include "tools/cli/session/libzel_calls.h"
#include "zel.h"

namespace zel::tools {

std::optional<std::string> libzelProblem() { return std::nullopt; }

std::string libzelFile() { return loadedFrom(reinterpret_cast<const void*>(&ZEL_Startup)); }

}  // namespace zel::tools
