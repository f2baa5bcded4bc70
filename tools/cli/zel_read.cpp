// zel-read: takes readings from the instrument through the public interface
// of libzel, for people at the desk (a block per reading, statistics, a
// display that redraws while the instrument watches) and for scripts (CSV
// and JSON logs). Here: the command line, the library's start and the
// command that runs on it.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "tools/cli/core/exit_status.h"
#include "tools/cli/core/read_options.h"
#include "tools/cli/core/run_output.h"
#include "tools/cli/core/standard_streams.h"
#include "tools/cli/display/display_commands.h"
#include "tools/cli/list/list_command.h"
#include "tools/cli/readings/reading_commands.h"
#include "tools/cli/session/device_access.h"
#include "tools/cli/session/failure_report.h"
#include "tools/cli/session/instrument_reader.h"
#include "tools/cli/session/libzel_calls.h"
#include "tools/cli/session/run_clock.h"
#if ZEL_READ_SERVE
#include "tools/cli/serve/serve_command.h"
#endif
#include "tools/cli/core/version_text.h"
#include "tools/cli/readings/watch_command.h"
#if ZEL_READ_HAS_DISPLAY
#include "tools/cli/display/chart_command.h"
#include "tools/cli/display/patch_plan.h"
#include "tools/cli/display/patches_command.h"
#endif
#include "tools/log/reading_log.h"
#include "tools/platform/arguments.h"
#include "tools/plot/xy_plot.h"
#include "tools/reading/read_format.h"
#include "tools/terminal/terminal.h"
#include "zel.h"
#include "zel_config.h"

namespace zel::tools {
struct PatchPlan;  // patch_plan.h, where zel-read has chart and patches
}

using zel::tools::Command;
using zel::tools::Failure;
using zel::tools::kExitFailed;
using zel::tools::kExitOk;
using zel::tools::kExitUsage;
using zel::tools::LogFormat;
using zel::tools::PatchPlan;
using zel::tools::Quantity;
using zel::tools::ReadOptions;

static_assert(ZEL_CONFIG_DEFAULT_PRODUCT_ID >= 0 && ZEL_CONFIG_DEFAULT_PRODUCT_ID <= 0xFFFF,
              "ZEL_DEFAULT_PRODUCT_ID must be a 16-bit USB product ID");
static_assert(sizeof(DeviceInfo{}.idText) == zel::tools::kIdTextSize, "identification text sizes must agree");

namespace {

int runInfo(const ReadOptions& options, const DeviceInfo& info) {
  const unsigned vendorId = static_cast<unsigned>(ZEL_CONFIG_VENDOR_ID);
  const unsigned productId = options.productId;
  if (options.format == LogFormat::Json) {
    std::printf(
        "{\"model\":%u,\"id_text\":\"%s\",\"id_hex\":\"%s\",\"vendor_id\":%u,\"product_id\":%u,"
        "\"zel_read_version\":\"%s\"}\n",
        static_cast<unsigned>(info.model), zel::tools::jsonIdText(info.idText).c_str(),
        zel::tools::hexBytes(info.idText).c_str(), vendorId, productId, ZEL_CONFIG_VERSION);
  } else {
    std::printf("model: %u\nid text: %s\nvendor ID: 0x%04X\nproduct ID: 0x%04X\nzel-read: %s\n",
                static_cast<unsigned>(info.model), zel::tools::plainIdText(info.idText).c_str(), vendorId, productId,
                ZEL_CONFIG_VERSION);
  }
  return kExitOk;
}

// A device that is there but cannot be opened is the likeliest reason the
// instrument was not found; the library cannot tell, sysfs can.
void explainMissingAccess(uint16_t productId) {
  const std::optional<std::string> node = zel::tools::unopenableDevice(
      "/sys", "/dev", static_cast<uint16_t>(ZEL_CONFIG_VENDOR_ID), productId, zel::tools::canOpenForReadWrite);
  if (node) std::fputs(zel::tools::accessAdvice(*node).c_str(), stderr);
}

// `plan` is patches' (nothing for the other commands, and unused where
// zel-read has no display commands).
int run(const ReadOptions& options, [[maybe_unused]] const PatchPlan* plan) {
  if (const std::optional<std::string> problem = zel::tools::libzelProblem()) {
    std::fprintf(stderr, "zel-read: %s\n", problem->c_str());
    return kExitFailed;
  }
  zel::tools::RunOutput output(options);
  if (!output.open()) return kExitFailed;
  const Quantity quantity = zel::tools::quantityOf(options);
  if (options.command != Command::Info) output.header(quantity);
  // Ctrl-C ends a watch or a series with its statistics, also while it
  // starts.
  if (options.command == Command::Watch || options.command == Command::Xyz || options.command == Command::Serve ||
      options.command == Command::Patches) {
    zel::tools::catchInterrupt();
  }
  const zel::tools::RunClock clock;
  DeviceInfo info{};
  if (ZEL_Startup(&info, options.productId) == 0) {
    const Failure failure = zel::tools::lastFailure("startup");
    if (options.command == Command::Info && options.format == LogFormat::Json) {
      std::printf("%s\n", zel::tools::jsonFailure(failure).c_str());
    } else {
      output.failure(failure, quantity, clock.timestamp());
    }
    zel::tools::describeFailure(failure, zel::tools::stepText(failure.step));
    if (failure.code == ZEL_ERR_DEVICE_NOT_FOUND) explainMissingAccess(options.productId);
    return kExitFailed;
  }
  int status = kExitOk;
  if (options.calibration && ZEL_UseCalibration(*options.calibration) == 0) {
    const Failure failure = zel::tools::lastFailure("calibration");
    output.failure(failure, quantity, clock.timestamp());
    zel::tools::describeFailure(failure, zel::tools::stepText(failure.step));
    status = kExitFailed;
  } else {
    switch (options.command) {
      case Command::Info:
        status = runInfo(options, info);
        break;
      case Command::Xyz:
        status = zel::tools::runXyz(options, output, clock);
        break;
      case Command::Ambient:
        status = zel::tools::runAmbient(options, output, clock);
        break;
      case Command::Watch:
        status = zel::tools::runWatch(options, output, clock);
        break;
      case Command::Patches:
#if ZEL_READ_HAS_DISPLAY
        status = zel::tools::runPatches(options, *plan, info, clock);
#endif
        break;
      case Command::Serve:
#if ZEL_READ_SERVE
        status = zel::tools::runServe(options, plan, info, clock);
#else
        std::fputs("zel-read: serve is not part of this build (it needs cpp-httplib)\n", stderr);
        status = kExitFailed;
#endif
        break;
      case Command::Plot:
      case Command::Chart:
      case Command::Profile:
      case Command::Ccmx:
      case Command::Verify:
      case Command::List:
      case Command::None:
        break;
    }
  }
  ZEL_Shutdown();
  return status;
}

// chart needs no instrument; patches and serve --patches refuse a chart
// they cannot measure before the instrument is started.
int runDisplayCommand(const ReadOptions& options) {
#if ZEL_READ_HAS_DISPLAY
  if (options.command == Command::Chart) return zel::tools::runChart(options);
  const auto plan = zel::tools::planPatches(options);
  if (!plan) {
    std::fprintf(stderr, "zel-read: %s\n", plan.error.c_str());
    return kExitUsage;
  }
  return run(options, &*plan.value);
#else
  std::fprintf(stderr, "zel-read: %s needs LittleCMS, and this zel-read was built without it\n",
               options.command == Command::Chart ? "chart"
               : options.command == Command::Serve ? "serve --patches"
                                                   : "patches");
  return kExitUsage;
#endif
}

}  // namespace

int main(int argc, char** argv) {
  zel::tools::bufferStandardStreams();
  // In UTF-8, so that every file name reaches tools/platform whole.
  const std::vector<std::string> arguments = zel::tools::programArguments(argc, argv);
  std::vector<const char*> words;
  for (const std::string& argument : arguments) words.push_back(argument.c_str());
  words.push_back(nullptr);
  ReadOptions options;
  const uint16_t defaultProductId = static_cast<uint16_t>(ZEL_CONFIG_DEFAULT_PRODUCT_ID);
  if (const std::optional<std::string> error =
          zel::tools::parseReadOptions(static_cast<int>(arguments.size()), words.data(), defaultProductId, options)) {
    std::fprintf(stderr, "zel-read: %s\nTry 'zel-read --help'.\n", error->c_str());
    return kExitUsage;
  }
  if (options.help) {
    std::fputs(zel::tools::readUsage(defaultProductId).c_str(), stdout);
    return kExitOk;
  }
  if (options.version) {
    const std::optional<std::string> problem = zel::tools::libzelProblem();
    std::fputs(
        zel::tools::versionText(ZEL_CONFIG_VERSION, problem ? "not loaded: " + *problem : zel::tools::libzelFile())
            .c_str(),
        stdout);
    return kExitOk;
  }
  if (options.command == Command::List) {
#ifdef _WIN32
    return zel::tools::runUsbList(static_cast<uint16_t>(ZEL_CONFIG_VENDOR_ID));
#else
    return zel::tools::runList("/sys", "/dev", static_cast<uint16_t>(ZEL_CONFIG_VENDOR_ID));
#endif
  }
  if (options.command == Command::Plot) {
    return zel::tools::runPlot(options.logPath, options.output,
                               options.uvDiagram ? zel::tools::Diagram::UvPrime : zel::tools::Diagram::Xy);
  }
  switch (options.command) {
    case Command::Profile:
      return zel::tools::runProfile(options);
    case Command::Ccmx:
      return zel::tools::runCcmx(options);
    case Command::Verify:
      return zel::tools::runVerify(options);
    default:
      break;
  }
  // A correction that cannot be used ends the run before the instrument is
  // touched.
  if (!options.ccmx.empty()) {
    std::string error;
    options.correction = zel::tools::loadReadingCorrection(options.ccmx, error);
    if (!options.correction) {
      std::fprintf(stderr, "zel-read: --ccmx %s\n", error.c_str());
      return kExitFailed;
    }
  }
  if (options.command == Command::Chart || options.command == Command::Patches ||
      (options.command == Command::Serve && !options.inputs.empty())) {
    return runDisplayCommand(options);
  }
  return run(options, nullptr);
}
