// How zel-read tells people that a call of the library failed, by the
// error's name and a line of help.
#include "tools/cli/session/failure_report.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "tools/reading/error_names.h"

namespace zel::tools {

const char* stepText(const char* step) {
  if (std::strcmp(step, "startup") == 0) return "starting";
  if (std::strcmp(step, "calibration") == 0) return "choosing the calibration";
  if (std::strcmp(step, "ambient") == 0) return "the ambient reading";
  return "the XYZ reading";
}

void describeFailure(const Failure& failure, const std::string& what) {
  const ErrorName* entry = findErrorName(failure.code);
  const char* name = entry != nullptr ? entry->name : "unknown error";
  const char* help = entry != nullptr ? entry->help : "the library reported a code this tool does not know";
  std::fprintf(stderr, "zel-read: %s failed: %s (0x%08" PRIX32 ", flag %u)\nzel-read: %s\n", what.c_str(), name,
               failure.code, static_cast<unsigned>(failure.flag), help);
}

}  // namespace zel::tools
