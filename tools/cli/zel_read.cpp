// zel-read: takes readings from the instrument through the public interface
// of libzel, for people at the desk (a block per reading, statistics, a
// display that redraws while the instrument watches) and for scripts (CSV
// and JSON logs), and does the display work around them. Here: the command
// line read against the table of commands, and the row of the command
// given run.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/cli/commands.h"
#include "tools/cli/core/exit_status.h"
#include "tools/cli/core/standard_streams.h"
#include "tools/cli/core/version_text.h"
#include "tools/cli/display/display_commands.h"
#include "tools/cli/serve/serve_command.h"
#include "tools/cli/session/instrument_session.h"
#include "tools/cli/session/libzel_calls.h"
#include "tools/platform/arguments.h"
#include "zel_config.h"

using zel::tools::CommandRow;
using zel::tools::kExitFailed;
using zel::tools::kExitOk;
using zel::tools::kExitUsage;
using zel::tools::Outcome;
using zel::tools::ReadOptions;

namespace {

int printVersion() {
  const Outcome<void> ready = zel::tools::libzelReady();
  const std::string library = ready ? zel::tools::libzelFile() : "not loaded: " + ready.error;
  std::fputs(zel::tools::versionText(ZEL_CONFIG_VERSION, library).c_str(), stdout);
  return kExitOk;
}

// A command that needs a part this build left out is refused before
// anything else.
int refuseMissingPart(const CommandRow& row) {
  const char* missing = (row.needs & zel::tools::kNeedsLittleCms) != 0 && !zel::tools::displayPartsBuilt() ? "LittleCMS"
                        : (row.needs & zel::tools::kNeedsWebServer) != 0 && !zel::tools::webServerBuilt()
                            ? "the web server (cpp-httplib)"
                            : nullptr;
  if (missing == nullptr) return kExitOk;
  std::fprintf(stderr, "zel-read: %s needs %s, and this zel-read was built without it\n", row.name, missing);
  return kExitUsage;
}

// What the run needs settled before the instrument is touched: --ccmx's
// correction (a file that cannot be used ends the run), then the row's own
// (patches' chart, refused as a usage error).
int settle(const CommandRow& row, ReadOptions& options) {
  if (!options.ccmx.empty()) {
    Outcome<zel::tools::ReadingCorrection> correction = zel::tools::loadReadingCorrection(options.ccmx);
    if (!correction) {
      std::fprintf(stderr, "zel-read: --ccmx %s\n", correction.error.c_str());
      return kExitFailed;
    }
    options.correction = std::move(correction.value);
  }
  if (row.prepare != nullptr) {
    if (const Outcome<void> prepared = row.prepare(options); !prepared) {
      std::fprintf(stderr, "zel-read: %s\n", prepared.error.c_str());
      return kExitUsage;
    }
  }
  return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  zel::tools::bufferStandardStreams();
  // In UTF-8, so that every file name reaches tools/platform whole.
  const std::vector<std::string> arguments = zel::tools::programArguments(argc, argv);
  std::vector<const char*> words;
  for (const std::string& argument : arguments) words.push_back(argument.c_str());
  words.push_back(nullptr);
  const zel::tools::CommandTable& commands = zel::tools::zelReadCommands();
  const uint16_t defaultProductId = static_cast<uint16_t>(ZEL_CONFIG_DEFAULT_PRODUCT_ID);
  ReadOptions options;
  if (const Outcome<void> parsed = zel::tools::parseReadOptions(commands, static_cast<int>(arguments.size()),
                                                                words.data(), defaultProductId, options);
      !parsed) {
    std::fprintf(stderr, "zel-read: %s\nTry 'zel-read --help'.\n", parsed.error.c_str());
    return kExitUsage;
  }
  const CommandRow* row = commands.of(options.command);
  if (options.help) {
    const std::string text = row != nullptr ? zel::tools::commandUsage(*row, defaultProductId)
                                            : zel::tools::readUsage(commands, defaultProductId);
    std::fputs(text.c_str(), stdout);
    return kExitOk;
  }
  if (options.version) return printVersion();
  if (const int refused = refuseMissingPart(*row); refused != kExitOk) return refused;
  if (const int settled = settle(*row, options); settled != kExitOk) return settled;
  return row->measure != nullptr ? zel::tools::runOnInstrument(*row, options) : row->run(options);
}
