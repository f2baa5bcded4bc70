// The display commands in a build without LittleCMS (the Windows cross
// build, a build with the library's dependencies only): each refuses.
#include <cstdio>

#include "tools/cli/core/exit_status.h"
#include "tools/cli/display/display_commands.h"

namespace zel::tools {

namespace {

constexpr const char* kAbsent = "this zel-read was built without LittleCMS, which .ti3, .ccmx and ICC files need";

int refuse(const char* command) {
  std::fprintf(stderr, "zel-read: %s: %s\n", command, kAbsent);
  return kExitFailed;
}

}  // namespace

bool displayPartsBuilt() { return false; }

int runProfile(const ReadOptions&) { return refuse("profile"); }
int runCcmx(const ReadOptions&) { return refuse("ccmx"); }
int runVerify(const ReadOptions&) { return refuse("verify"); }

Outcome<ReadingCorrection> loadReadingCorrection(const std::string& path) {
  return failure<ReadingCorrection>(path + ": " + kAbsent);
}

}  // namespace zel::tools
