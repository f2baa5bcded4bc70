// libzel started for one command, and shut down after it.
#include "tools/cli/session/instrument_session.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "tools/cli/core/exit_status.h"
#include "tools/cli/session/device_access.h"
#include "tools/cli/session/failure_report.h"
#include "tools/cli/session/instrument_reader.h"
#include "tools/cli/session/libzel_calls.h"
#include "tools/reading/read_format.h"
#include "tools/terminal/terminal.h"
#include "zel_config.h"

static_assert(ZEL_CONFIG_DEFAULT_PRODUCT_ID >= 0 && ZEL_CONFIG_DEFAULT_PRODUCT_ID <= 0xFFFF,
              "ZEL_DEFAULT_PRODUCT_ID must be a 16-bit USB product ID");

namespace zel::tools {

namespace {

// A device that is there but cannot be opened is the likeliest reason the
// instrument was not found; the library cannot tell, sysfs can.
void explainMissingAccess(uint16_t productId) {
  const auto vendorId = static_cast<uint16_t>(ZEL_CONFIG_VENDOR_ID);
  std::fputs(notFoundAdvice("/sys", vendorId, productId).c_str(), stderr);
  const std::optional<std::string> node = unopenableDevice("/sys", "/dev", vendorId, productId, canOpenForReadWrite);
  if (node) std::fputs(accessAdvice(*node).c_str(), stderr);
}

}  // namespace

std::string instrumentText(const DeviceInfo& info) {
  return "model " + std::to_string(static_cast<unsigned>(info.model)) + ", " + plainIdText(info.idText);
}

int runOnInstrument(const CommandRow& row, const ReadOptions& options) {
  if (const Outcome<void> ready = libzelReady(); !ready) {
    std::fprintf(stderr, "zel-read: %s\n", ready.error.c_str());
    return kExitFailed;
  }
  RunOutput output(options);
  if (const Outcome<void> opened = output.open(); !opened) {
    std::fprintf(stderr, "zel-read: %s\n", opened.error.c_str());
    return kExitFailed;
  }
  const Quantity quantity = quantityOf(options);
  // info writes no log of readings: its failure is its own JSON.
  const bool logsReadings = row.command != Command::Info;
  if (logsReadings) output.header(quantity);
  // From here on Ctrl-C is the run's to take, also while it starts.
  if (row.ctrlC == CtrlC::EndsTheRun) catchInterrupt();
  const RunClock clock;
  DeviceInfo info{};
  if (ZEL_Startup(&info, options.productId) == 0) {
    const Failure failure = lastFailure("startup");
    if (!logsReadings && options.format == LogFormat::Json) {
      std::printf("%s\n", jsonFailure(failure).c_str());
    } else {
      output.failure(failure, quantity, clock.timestamp());
    }
    describeFailure(failure, stepText(failure.step));
    if (failure.code == ZEL_ERR_DEVICE_NOT_FOUND) explainMissingAccess(options.productId);
    return kExitFailed;
  }
  if (options.correction) {
    std::fputs(correctionMismatch(*options.correction, info.model, instrumentText(info)).c_str(), stderr);
  }
  int status = kExitOk;
  if (options.calibration && ZEL_UseCalibration(*options.calibration) == 0) {
    const Failure failure = lastFailure("calibration");
    output.failure(failure, quantity, clock.timestamp());
    describeFailure(failure, stepText(failure.step));
    status = kExitFailed;
  } else {
    status = row.measure(InstrumentSession{options, output, clock, info});
  }
  ZEL_Shutdown();
  return status;
}

}  // namespace zel::tools
