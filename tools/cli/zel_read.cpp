// zel-read: takes readings from the instrument through the public interface
// of libzel, for people at the desk (a block per reading, statistics, a
// display that redraws while the instrument watches) and for scripts (CSV
// and JSON logs).
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "tools/cli/cadence.h"
#include "tools/cli/device_access.h"
#include "tools/cli/read_options.h"
#include "tools/cli/version_text.h"
#include "tools/log/reading_log.h"
#include "tools/plot/xy_plot.h"
#include "tools/reading/error_names.h"
#include "tools/reading/read_format.h"
#include "tools/reading/reading.h"
#include "tools/reading/reading_text.h"
#include "tools/reading/statistics.h"
#include "tools/terminal/terminal.h"
#include "tools/terminal/watch_screen.h"
#include "zel.h"
#include "zel_config.h"

using zel::tools::Command;
using zel::tools::Failure;
using zel::tools::LogFormat;
using zel::tools::Quantity;
using zel::tools::Reading;
using zel::tools::ReadOptions;
using zel::tools::Reference;
using zel::tools::SeriesQuantity;
using zel::tools::SeriesStatistics;
using zel::tools::Xyz;

static_assert(ZEL_CONFIG_DEFAULT_PRODUCT_ID >= 0 && ZEL_CONFIG_DEFAULT_PRODUCT_ID <= 0xFFFF,
              "ZEL_DEFAULT_PRODUCT_ID must be a 16-bit USB product ID");
static_assert(sizeof(DeviceInfo{}.idText) == zel::tools::kIdTextSize, "identification text sizes must agree");

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
// As a shell reports a command that SIGINT ended: 128 + 2.
constexpr int kExitInterrupted = 130;

const char* stepText(const char* step) {
  if (std::strcmp(step, "startup") == 0) return "starting";
  if (std::strcmp(step, "calibration") == 0) return "choosing the calibration";
  if (std::strcmp(step, "ambient") == 0) return "the ambient reading";
  return "the XYZ reading";
}

Failure lastFailure(const char* step) {
  uint8_t flag = 0;
  const uint32_t code = ZEL_GetDetailedError(&flag);
  return Failure{step, code, flag};
}

// Where a run's output goes: the log (CSV or JSON, on standard output or
// in a file) and the text for people (on standard output unless the log
// is there, in which case statistics go to standard error).
class Output {
 public:
  explicit Output(const ReadOptions& options) : options_(options) {
    format_ = options.format;
    if (!options.output.empty() && format_ == LogFormat::None) format_ = LogFormat::Csv;
    logOnStdout_ = format_ != LogFormat::None && (options.output.empty() || options.output == "-");
  }

  ~Output() {
    if (log_ != nullptr && log_ != stdout) std::fclose(log_);
  }

  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // Opens the log file; false (and says why) when it cannot be written.
  bool open() {
    if (format_ == LogFormat::None) return true;
    if (logOnStdout_) {
      log_ = stdout;
      return true;
    }
    log_ = std::fopen(options_.output.c_str(), "w");
    if (log_ == nullptr) {
      std::fprintf(stderr, "zel-read: cannot write %s: %s\n", options_.output.c_str(), std::strerror(errno));
      return false;
    }
    return true;
  }

  bool showsText() const { return !logOnStdout_; }
  // The log goes to a file (or a pipe) rather than to the terminal.
  bool logsAwayFromTerminal() const {
    return format_ != LogFormat::None && (!logOnStdout_ || !zel::tools::standardOutputIsTerminal());
  }
  bool quiet() const { return options_.quiet; }
  FILE* textStream() const { return logOnStdout_ ? stderr : stdout; }

  void header(Quantity quantity) {
    if (format_ == LogFormat::Csv && log_ != nullptr) {
      std::fprintf(log_, "%s\n", zel::tools::csvHeader(quantity).c_str());
      std::fflush(log_);
    }
  }

  void row(const Reading& reading, Quantity quantity) {
    if (log_ == nullptr) return;
    const std::string text =
        format_ == LogFormat::Csv ? zel::tools::csvRow(reading, quantity) : zel::tools::jsonRow(reading, quantity);
    std::fprintf(log_, "%s\n", text.c_str());
    std::fflush(log_);
  }

  // A failure outside any reading (start, calibration choice).
  void failure(const Failure& failure, Quantity quantity, const std::string& timestamp) {
    if (log_ == nullptr) return;
    if (format_ == LogFormat::Json) {
      std::fprintf(log_, "%s\n", zel::tools::jsonFailure(failure).c_str());
    } else {
      std::fprintf(log_, "%s\n",
                   zel::tools::csvRow(zel::tools::failedReading(timestamp, 0.0, failure), quantity).c_str());
    }
    std::fflush(log_);
  }

 private:
  const ReadOptions& options_;
  LogFormat format_ = LogFormat::None;
  bool logOnStdout_ = false;
  FILE* log_ = nullptr;
};

// The library's reason for a failure, with a line of help, for people.
void describeFailure(const Failure& failure, const std::string& what) {
  const zel::tools::ErrorName* entry = zel::tools::findErrorName(failure.code);
  const char* name = entry != nullptr ? entry->name : "unknown error";
  const char* help = entry != nullptr ? entry->help : "the library reported a code this tool does not know";
  std::fprintf(stderr, "zel-read: %s failed: %s (0x%08" PRIX32 ", flag %u)\nzel-read: %s\n", what.c_str(), name,
               failure.code, static_cast<unsigned>(failure.flag), help);
}

class Clock {
 public:
  Clock() : start_(std::chrono::steady_clock::now()) {}
  std::string timestamp() const {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return zel::tools::isoTimestamp(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
  }
  double seconds() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count(); }
  int64_t milliseconds() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_).count();
  }

 private:
  std::chrono::steady_clock::time_point start_;
};

// Takes one reading of the run's quantity.
class Reader {
 public:
  Reader(const ReadOptions& options, const Clock& clock) : options_(options), clock_(clock) {
    const std::optional<Reference>& white = whiteOption();
    if (white && !white->first) white_ = white->white;
  }

  // The timestamp is when the request was sent.
  Reading take() {
    const std::string when = clock_.timestamp();
    const double seconds = clock_.seconds();
    if (options_.ambient || options_.command == Command::Ambient) {
      uint16_t level = 0;
      zel::tools::beginPendingMeasurement();
      const int ok = ZEL_ReadAmbientLightLevel(&level);
      zel::tools::endPendingMeasurement();
      if (ok == 0) return zel::tools::failedReading(when, seconds, lastFailure("ambient"));
      return zel::tools::ambientReading(when, seconds, level);
    }
    int32_t raw[3] = {0, 0, 0};
    zel::tools::beginPendingMeasurement();
    const int ok = ZEL_GetXYZ(&raw[0], &raw[1], &raw[2]);
    zel::tools::endPendingMeasurement();
    if (ok == 0) return zel::tools::failedReading(when, seconds, lastFailure("xyz"));
    Reading reading = zel::tools::xyzReading(when, seconds, raw, white_, target());
    const std::optional<Reference>& white = whiteOption();
    if (white && white->first && !white_ && reading.derived && reading.derived->xyz.X > 0.0 &&
        reading.derived->xyz.Y > 0.0 && reading.derived->xyz.Z > 0.0) {
      white_ = reading.derived->xyz;
      reading = zel::tools::xyzReading(when, seconds, raw, white_, target());
    }
    return reading;
  }

  const std::optional<Xyz>& white() const { return white_; }

 private:
  // --white, or else --reference, names the white.
  const std::optional<Reference>& whiteOption() const { return options_.white ? options_.white : options_.reference; }
  // --target, or else the --reference white, is the colour differences
  // are measured from.
  std::optional<Xyz> target() const {
    if (options_.target) return options_.target;
    return options_.reference ? white_ : std::nullopt;
  }

  const ReadOptions& options_;
  const Clock& clock_;
  std::optional<Xyz> white_;
};

Quantity quantityOf(const ReadOptions& options) {
  return options.ambient || options.command == Command::Ambient ? Quantity::Ambient : Quantity::Xyz;
}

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

int runAmbient(const ReadOptions& options, Output& output, const Clock& clock) {
  Reader reader(options, clock);
  const Reading reading = reader.take();
  output.row(reading, Quantity::Ambient);
  if (reading.failure) {
    describeFailure(*reading.failure, stepText(reading.failure->step));
    return kExitFailed;
  }
  if (output.showsText()) std::printf("ambient: %u\n", static_cast<unsigned>(*reading.ambient));
  return kExitOk;
}

// The line of a series' progress on standard error: redrawn after each
// reading, cleared before anything else is written to the terminal.
class ProgressLine {
 public:
  explicit ProgressLine(bool wanted) : wanted_(wanted) {}
  void show(const std::string& text) {
    if (!wanted_) return;
    std::fprintf(stderr, "\r%s\x1b[K", text.c_str());
    std::fflush(stderr);
    visible_ = true;
  }
  void clear() {
    if (!visible_) return;
    std::fputs("\r\x1b[K", stderr);
    std::fflush(stderr);
    visible_ = false;
  }
  // The last progress stays on the screen.
  void end() {
    if (visible_) std::fputc('\n', stderr);
    visible_ = false;
  }

 private:
  bool wanted_;
  bool visible_ = false;
};

// Waits for the next reading of the series; says so when the last one
// outlasted the interval and the next starts at once (`say` false keeps it
// off a redrawn screen). Returns whether the next reading is late.
bool waitForNext(zel::tools::Cadence& cadence, const Clock& clock, bool say, ProgressLine* progress,
                 bool wakeOnResize) {
  const zel::tools::Cadence::Next next = cadence.next(clock.milliseconds());
  if (next.late && say) {
    if (progress != nullptr) progress->clear();
    std::fprintf(stderr, "zel-read: the reading took longer than the interval; the next starts at once\n");
  }
  if (wakeOnResize) {
    zel::tools::sleepUnlessInterruptedOrResized(static_cast<unsigned>(next.waitMs));
  } else {
    zel::tools::sleepUnlessInterrupted(static_cast<unsigned>(next.waitMs));
  }
  return next.late;
}

int runXyz(const ReadOptions& options, Output& output, const Clock& clock) {
  const uint32_t count = options.count.value_or(1);
  const uint32_t intervalMs = options.intervalMs.value_or(zel::tools::kDefaultIntervalMs);
  Reader reader(options, clock);
  SeriesStatistics statistics;
  // Progress for a series whose log goes to a file or a pipe, when a
  // person watches standard error.
  ProgressLine progress(count > 1 && output.logsAwayFromTerminal() && zel::tools::standardErrorIsTerminal());
  zel::tools::Cadence cadence(clock.milliseconds(), intervalMs);
  bool stopped = false;
  for (uint32_t n = 1; n <= count && !zel::tools::interrupted(); ++n) {
    bool late = false;
    if (n > 1) {
      late = waitForNext(cadence, clock, true, &progress, false);
      if (zel::tools::interrupted()) break;
    }
    Reading reading = reader.take();
    reading.late = late;
    // A reading the interruption cut short is no reading of the series.
    if (zel::tools::interrupted() && reading.failure) break;
    statistics.add(reading);
    output.row(reading, Quantity::Xyz);
    progress.clear();
    const std::string progressText = zel::tools::progressText(n, count, statistics.failed(), intervalMs);
    if (reading.failure) {
      const std::string what =
          count > 1 ? "reading " + std::to_string(n) + " of " + std::to_string(count) : stepText(reading.failure->step);
      describeFailure(*reading.failure, what);
      progress.show(progressText);
      if (options.stopOnError) {
        stopped = true;
        break;
      }
      continue;
    }
    if (!output.showsText()) {
      progress.show(progressText);
      continue;
    }
    if (output.quiet()) {
      std::printf("%s\n", zel::tools::quietLine(reading).c_str());
    } else {
      if (count > 1) std::printf("%sreading %u of %u at %s\n", n > 1 ? "\n" : "", n, count, reading.timestamp.c_str());
      std::printf("%s", zel::tools::readingBlock(reading, reader.white()).c_str());
    }
    // Each reading is visible as it is taken, also through a pipe.
    std::fflush(stdout);
    progress.show(progressText);
  }
  progress.end();
  const bool cut = zel::tools::interrupted() && !stopped && statistics.readings() < count;
  if (cut) {
    std::fprintf(stderr, "zel-read: interrupted after %s of %u\n",
                 zel::tools::countText(statistics.readings(), "reading").c_str(), count);
  }
  if (count > 1 && !output.quiet()) {
    std::fprintf(output.textStream(), "%s%s", output.showsText() ? "\n" : "", statistics.table().c_str());
  }
  if (cut) return kExitInterrupted;
  return statistics.failed() > 0 ? kExitFailed : kExitOk;
}

// Draws watch's screen over the last drawing: back up by the lines drawn,
// clear, draw, each line cut to the terminal. After a resize the old
// drawing may have been rewrapped, so the whole screen is cleared instead.
class Redraw {
 public:
  void draw(const std::string& screen) {
    const std::optional<zel::tools::TerminalSize> size = zel::tools::terminalSize();
    const zel::tools::TerminalSize now = size.value_or(zel::tools::TerminalSize{80, 24});
    const bool resized = zel::tools::resized() || now.columns != size_.columns || now.rows != size_.rows;
    const std::string fitted = zel::tools::fitScreen(screen, now.columns, now.rows);
    if (drawnLines_ > 0 && resized) {
      std::fputs("\x1b[H\x1b[2J", stdout);
    } else if (drawnLines_ > 0) {
      std::printf("\r\x1b[%dA\x1b[J", drawnLines_);
    }
    std::fputs(fitted.c_str(), stdout);
    drawnLines_ = zel::tools::screenLines(fitted);
    size_ = now;
  }

 private:
  int drawnLines_ = 0;
  zel::tools::TerminalSize size_{0, 0};
};

int runWatch(const ReadOptions& options, Output& output, const Clock& clock) {
  const uint32_t intervalMs = options.intervalMs.value_or(zel::tools::kDefaultIntervalMs);
  const Quantity quantity = quantityOf(options);
  const bool redraw = output.showsText() && !options.quiet && zel::tools::standardOutputIsTerminal() &&
                      zel::tools::enableTerminalRedraw();
  if (redraw) zel::tools::catchResize();
  Reader reader(options, clock);
  SeriesStatistics statistics;
  zel::tools::Drift drift;
  std::optional<Reading> latest;
  std::string lastFailure;
  Redraw screen;
  zel::tools::Cadence cadence(clock.milliseconds(), intervalMs);
  int status = kExitOk;
  bool late = false;
  while (!zel::tools::interrupted()) {
    Reading reading = reader.take();
    reading.late = late;
    if (zel::tools::interrupted() && reading.failure) break;
    statistics.add(reading);
    output.row(reading, quantity);
    if (reading.failure) {
      const char* name = zel::tools::failureName(*reading.failure);
      lastFailure =
          std::string(", last: ") + (name != nullptr ? name : "unknown error") + " at " + reading.timestamp.substr(11);
      if (!redraw) describeFailure(*reading.failure, "reading " + std::to_string(statistics.readings()));
      if (options.stopOnError) {
        if (redraw) describeFailure(*reading.failure, "reading " + std::to_string(statistics.readings()));
        status = kExitFailed;
        break;
      }
    } else {
      latest = reading;
      drift.add(reading);
    }
    const auto draw = [&]() {
      screen.draw(zel::tools::watchScreen(options, statistics, drift, latest, lastFailure));
      std::fflush(stdout);
    };
    if (redraw) {
      draw();
    } else if (output.showsText() && !reading.failure) {
      std::printf("%s\n", options.quiet && reading.derived ? zel::tools::quietLine(reading).c_str()
                                                           : zel::tools::watchLine(reading).c_str());
    }
    std::fflush(stdout);
    // A late reading is not said over the redrawn screen.
    late = waitForNext(cadence, clock, !redraw, nullptr, redraw);
    // A resize while waiting redraws at once, at the new size.
    while (redraw && !zel::tools::interrupted() && zel::tools::resized()) {
      draw();
      zel::tools::sleepUnlessInterruptedOrResized(static_cast<unsigned>(cadence.remainingMs(clock.milliseconds())));
    }
  }
  std::fprintf(output.textStream(), "%s%s", output.showsText() ? "\n" : "", statistics.table().c_str());
  return status;
}

// A device that is there but cannot be opened is the likeliest reason the
// instrument was not found; the library cannot tell, sysfs can.
void explainMissingAccess(uint16_t productId) {
  const std::optional<std::string> node = zel::tools::unopenableDevice(
      "/sys", "/dev", static_cast<uint16_t>(ZEL_CONFIG_VENDOR_ID), productId, zel::tools::canOpenForReadWrite);
  if (node) std::fputs(zel::tools::accessAdvice(*node).c_str(), stderr);
}

int run(const ReadOptions& options) {
  Output output(options);
  if (!output.open()) return kExitFailed;
  const Quantity quantity = quantityOf(options);
  if (options.command != Command::Info) output.header(quantity);
  // Ctrl-C ends a watch or a series with its statistics, also while it
  // starts.
  if (options.command == Command::Watch || options.command == Command::Xyz) zel::tools::catchInterrupt();
  const Clock clock;
  DeviceInfo info{};
  if (ZEL_Startup(&info, options.productId) == 0) {
    const Failure failure = lastFailure("startup");
    if (options.command == Command::Info && options.format == LogFormat::Json) {
      std::printf("%s\n", zel::tools::jsonFailure(failure).c_str());
    } else {
      output.failure(failure, quantity, clock.timestamp());
    }
    describeFailure(failure, stepText(failure.step));
    if (failure.code == ZEL_ERR_DEVICE_NOT_FOUND) explainMissingAccess(options.productId);
    return kExitFailed;
  }
  int status = kExitOk;
  if (options.calibration && ZEL_UseCalibration(*options.calibration) == 0) {
    const Failure failure = lastFailure("calibration");
    output.failure(failure, quantity, clock.timestamp());
    describeFailure(failure, stepText(failure.step));
    status = kExitFailed;
  } else {
    switch (options.command) {
      case Command::Info:
        status = runInfo(options, info);
        break;
      case Command::Xyz:
        status = runXyz(options, output, clock);
        break;
      case Command::Ambient:
        status = runAmbient(options, output, clock);
        break;
      case Command::Watch:
        status = runWatch(options, output, clock);
        break;
      case Command::Plot:
      case Command::None:
        break;
    }
  }
  ZEL_Shutdown();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  ReadOptions options;
  const uint16_t defaultProductId = static_cast<uint16_t>(ZEL_CONFIG_DEFAULT_PRODUCT_ID);
  if (const std::optional<std::string> error = zel::tools::parseReadOptions(argc, argv, defaultProductId, options)) {
    std::fprintf(stderr, "zel-read: %s\nTry 'zel-read --help'.\n", error->c_str());
    return kExitUsage;
  }
  if (options.help) {
    std::fputs(zel::tools::readUsage(defaultProductId).c_str(), stdout);
    return kExitOk;
  }
  if (options.version) {
    // The address of one of the library's calls tells which file it came from.
    std::fputs(
        zel::tools::versionText(ZEL_CONFIG_VERSION, zel::tools::loadedFrom(reinterpret_cast<const void*>(&ZEL_Startup)))
            .c_str(),
        stdout);
    return kExitOk;
  }
  if (options.command == Command::Plot) {
    return zel::tools::runPlot(options.logPath, options.output,
                               options.uvDiagram ? zel::tools::Diagram::UvPrime : zel::tools::Diagram::Xy);
  }
  return run(options);
}
