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

#include "tools/error_names.h"
#include "tools/read_format.h"
#include "tools/read_options.h"
#include "tools/reading.h"
#include "tools/reading_log.h"
#include "tools/reading_text.h"
#include "tools/statistics.h"
#include "tools/terminal.h"
#include "tools/watch_screen.h"
#include "tools/xy_plot.h"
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

// main casts this value to uint16_t, where a larger one would wrap silently (0x10000 would become
// 0), so the range is checked at build time.
static_assert(ZEL_CONFIG_DEFAULT_PRODUCT_ID >= 0 && ZEL_CONFIG_DEFAULT_PRODUCT_ID <= 0xFFFF,
              "ZEL_DEFAULT_PRODUCT_ID must be a 16-bit USB product ID");
// The operand of sizeof is not evaluated, so no DeviceInfo is built. runInfo hands idText to the
// text helpers, and a change of its size on either side stops the build here.
static_assert(sizeof(DeviceInfo{}.idText) == zel::tools::kIdTextSize, "identification text sizes must agree");

namespace {

// One failed reading is enough for kExitFailed in a counted series, while a watch returns it only
// when it stops on an error. kExitUsage is for a command line that does not parse.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// The result is put before "failed:" in describeFailure, so it must read as the subject of that
// sentence. A step that matches none of the names, "xyz" included, gets the last text.
const char* stepText(const char* step) {
  if (std::strcmp(step, "startup") == 0) return "starting";
  if (std::strcmp(step, "calibration") == 0) return "choosing the calibration";
  if (std::strcmp(step, "ambient") == 0) return "the ambient reading";
  return "the XYZ reading";
}

// Call this directly after the library call that returned 0, before any other library call, as the
// callers here do. The step is kept as a pointer, so pass a string literal.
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
  // Settles format and destination once. A path without a format means CSV in that file; a format
  // without a path means the log takes standard output; neither means no log at all. The options
  // are held by reference and must outlive this object.
  explicit Output(const ReadOptions& options) : options_(options) {
    format_ = options.format;
    if (!options.output.empty() && format_ == LogFormat::None) format_ = LogFormat::Csv;
    logOnStdout_ = format_ != LogFormat::None && options.output.empty();
  }

  ~Output() {
    if (log_ != nullptr && log_ != stdout) std::fclose(log_);
  }

  // A copy would hold the same FILE pointer, and both destructors would close it.
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // Opens the log file; false (and says why) when it cannot be written.
  bool open() {
    // log_ stays null without a log, and that null is what turns header, row and failure into
    // no-ops.
    if (format_ == LogFormat::None) return true;
    if (logOnStdout_) {
      log_ = stdout;
      return true;
    }
    // Mode "w" empties an existing file. As run opens the log before it starts the instrument, the
    // old contents are gone even if the start then fails.
    log_ = std::fopen(options_.output.c_str(), "w");
    if (log_ == nullptr) {
      std::fprintf(stderr, "zel-read: cannot write %s: %s\n", options_.output.c_str(), std::strerror(errno));
      return false;
    }
    return true;
  }

  bool showsText() const { return !logOnStdout_; }
  bool quiet() const { return options_.quiet; }
  // Keeps the statistics table out of a CSV or JSON log that occupies standard output.
  FILE* textStream() const { return logOnStdout_ ? stderr : stdout; }

  void header(Quantity quantity) {
    if (format_ == LogFormat::Csv && log_ != nullptr) {
      std::fprintf(log_, "%s\n", zel::tools::csvHeader(quantity).c_str());
      std::fflush(log_);
    }
  }

  // Failed readings go through here too. With log_ set the format is either CSV or JSON, so
  // anything but CSV can be taken as JSON.
  void row(const Reading& reading, Quantity quantity) {
    if (log_ == nullptr) return;
    const std::string text =
        format_ == LogFormat::Csv ? zel::tools::csvRow(reading, quantity) : zel::tools::jsonRow(reading, quantity);
    std::fprintf(log_, "%s\n", text.c_str());
    // Flushing after each row lets a program on the other end of a pipe see it at once, and keeps
    // the rows written so far if the process is killed.
    std::fflush(log_);
  }

  // A failure outside any reading (start, calibration choice).
  void failure(const Failure& failure, Quantity quantity, const std::string& timestamp) {
    if (log_ == nullptr) return;
    // In CSV the failure becomes a failed reading at 0.0 seconds, so that the row goes through the
    // same csvRow as the others. The timestamp is used only there; the JSON line is built from the
    // failure alone.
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
  // A code that is not in the table still gives a complete message, and the number is printed in
  // either case, padded to eight hex digits: 26 shows as 0x0000001A.
  const zel::tools::ErrorName* entry = zel::tools::findErrorName(failure.code);
  const char* name = entry != nullptr ? entry->name : "unknown error";
  const char* help = entry != nullptr ? entry->help : "the library reported a code this tool does not know";
  std::fprintf(stderr, "zel-read: %s failed: %s (0x%08" PRIX32 ", flag %u)\nzel-read: %s\n", what.c_str(), name,
               failure.code, static_cast<unsigned>(failure.flag), help);
}

// Uses two clocks: the system clock for the time of day, and the steady clock for elapsed seconds,
// which therefore do not jump when the system time is adjusted. Counting begins at construction,
// which run does before ZEL_Startup, so the start-up time is included.
class Clock {
 public:
  Clock() : start_(std::chrono::steady_clock::now()) {}
  std::string timestamp() const {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return zel::tools::isoTimestamp(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
  }
  double seconds() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count(); }

 private:
  std::chrono::steady_clock::time_point start_;
};

// Takes one reading of the run's quantity.
class Reader {
 public:
  Reader(const ReadOptions& options, const Clock& clock) : options_(options), clock_(clock) {
    const std::optional<Reference>& white = whiteOption();
    // A white given by value is known from the outset. One marked as first stays empty until take
    // has a usable reading.
    if (white && !white->first) white_ = white->white;
  }

  Reading take() {
    // Both times are read before the measurement, so they mark its beginning and a failed reading
    // carries them too.
    const std::string when = clock_.timestamp();
    const double seconds = clock_.seconds();
    if (options_.ambient || options_.command == Command::Ambient) {
      uint16_t level = 0;
      if (ZEL_ReadAmbientLightLevel(&level) == 0)
        return zel::tools::failedReading(when, seconds, lastFailure("ambient"));
      return zel::tools::ambientReading(when, seconds, level);
    }
    int32_t raw[3] = {0, 0, 0};
    if (ZEL_GetXYZ(&raw[0], &raw[1], &raw[2]) == 0) {
      return zel::tools::failedReading(when, seconds, lastFailure("xyz"));
    }
    Reading reading = zel::tools::xyzReading(when, seconds, raw, white_, target());
    const std::optional<Reference>& white = whiteOption();
    // The first reading with X, Y and Z all above zero becomes the white, and !white_ keeps it
    // fixed from then on. Failed readings have returned already, and one with a zero component is
    // passed over, so the white may come from reading 2 or later.
    if (white && white->first && !white_ && reading.derived && reading.derived->xyz.X > 0.0 &&
        reading.derived->xyz.Y > 0.0 && reading.derived->xyz.Z > 0.0) {
      white_ = reading.derived->xyz;
      // The reading that supplied the white was derived without it, so it is derived again from
      // the same raw values. With --reference and no --target it is then also its own target.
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
    // Empty until the white is known, so earlier readings have no target.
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
  if (options.format == LogFormat::Json) {
    std::printf("{\"model\":%u,\"id_text\":\"%s\",\"id_hex\":\"%s\"}\n", static_cast<unsigned>(info.model),
                zel::tools::jsonIdText(info.idText).c_str(), zel::tools::hexBytes(info.idText).c_str());
  } else {
    std::printf("model: %u\nid text: %s\n", static_cast<unsigned>(info.model),
                zel::tools::plainIdText(info.idText).c_str());
  }
  return kExitOk;
}

int runAmbient(const ReadOptions& options, Output& output, const Clock& clock) {
  Reader reader(options, clock);
  const Reading reading = reader.take();
  // The row is written before the failure check, so that a failed reading is logged as well.
  output.row(reading, Quantity::Ambient);
  if (reading.failure) {
    describeFailure(*reading.failure, stepText(reading.failure->step));
    return kExitFailed;
  }
  if (output.showsText()) std::printf("ambient: %u\n", static_cast<unsigned>(*reading.ambient));
  return kExitOk;
}

int runXyz(const ReadOptions& options, Output& output, const Clock& clock) {
  const uint32_t count = options.count.value_or(1);
  const uint32_t intervalMs = options.intervalMs.value_or(zel::tools::kDefaultIntervalMs);
  Reader reader(options, clock);
  SeriesStatistics statistics;
  for (uint32_t n = 1; n <= count; ++n) {
    // The wait falls only between readings: a count of 3 waits twice. It starts after the previous
    // reading has finished, so the time from one reading to the next is the interval plus the
    // measurement.
    if (n > 1) zel::tools::sleepUnlessInterrupted(intervalMs);
    const Reading reading = reader.take();
    statistics.add(reading);
    output.row(reading, Quantity::Xyz);
    if (reading.failure) {
      const std::string what =
          count > 1 ? "reading " + std::to_string(n) + " of " + std::to_string(count) : stepText(reading.failure->step);
      describeFailure(*reading.failure, what);
      // Leaves only the loop; the statistics of the readings taken so far are still printed below.
      if (options.stopOnError) break;
      continue;
    }
    if (!output.showsText()) continue;
    if (output.quiet()) {
      std::printf("%s\n", zel::tools::quietLine(reading).c_str());
    } else {
      if (count > 1) std::printf("%sreading %u of %u at %s\n", n > 1 ? "\n" : "", n, count, reading.timestamp.c_str());
      std::printf("%s", zel::tools::readingBlock(reading, reader.white()).c_str());
    }
    // Each reading is visible as it is taken, also through a pipe.
    std::fflush(stdout);
  }
  if (count > 1 && !output.quiet()) {
    std::fprintf(output.textStream(), "%s%s", output.showsText() ? "\n" : "", statistics.table().c_str());
  }
  return statistics.failed() > 0 ? kExitFailed : kExitOk;
}

int runWatch(const ReadOptions& options, Output& output, const Clock& clock) {
  const uint32_t intervalMs = options.intervalMs.value_or(zel::tools::kDefaultIntervalMs);
  const Quantity quantity = quantityOf(options);
  // The order matters: the terminal is switched to redrawing only when text is wanted, quiet is
  // off and standard output is a terminal.
  const bool redraw = output.showsText() && !options.quiet && zel::tools::standardOutputIsTerminal() &&
                      zel::tools::enableTerminalRedraw();
  Reader reader(options, clock);
  SeriesStatistics statistics;
  zel::tools::Drift drift;
  std::optional<Reading> latest;
  std::string lastFailure;
  int drawnLines = 0;
  int status = kExitOk;
  while (!zel::tools::interrupted()) {
    const Reading reading = reader.take();
    // A reading that fails once Ctrl-C has been pressed is dropped, neither logged nor counted.
    // One that succeeded is still recorded before the loop ends.
    if (zel::tools::interrupted() && reading.failure) break;
    statistics.add(reading);
    output.row(reading, quantity);
    if (reading.failure) {
      const char* name = zel::tools::failureName(*reading.failure);
      // substr(11) drops the date and the separator: "2000-01-01T12:34:56" leaves "12:34:56". It
      // throws if the timestamp has fewer than 11 characters.
      lastFailure =
          std::string(", last: ") + (name != nullptr ? name : "unknown error") + " at " + reading.timestamp.substr(11);
      // While redrawing, a message here would land in the picture and upset the count of lines to
      // move up, so the failure is shown through lastFailure on the screen instead.
      if (!redraw) describeFailure(*reading.failure, "reading " + std::to_string(statistics.readings()));
      if (options.stopOnError) {
        // No further drawing follows, so the full message can now be printed below the last
        // screen.
        if (redraw) describeFailure(*reading.failure, "reading " + std::to_string(statistics.readings()));
        status = kExitFailed;
        break;
      }
    } else {
      // Only successful readings replace it, so the screen keeps the last good values during
      // failures.
      latest = reading;
      drift.add(reading);
    }
    if (redraw) {
      const std::string screen = zel::tools::watchScreen(options, statistics, drift, latest, lastFailure);
      // Back to the top of the previous drawing, which is then cleared.
      if (drawnLines > 0) std::printf("\r\x1b[%dA\x1b[J", drawnLines);
      std::fputs(screen.c_str(), stdout);
      drawnLines = 0;
      // The cursor ends one line down for each newline, so a screen with 12 of them needs a move
      // of 12 up before the next drawing.
      for (const char c : screen) drawnLines += c == '\n' ? 1 : 0;
    } else if (output.showsText() && !reading.failure) {
      // The quiet line needs derived values; a reading without them gets the watch line even when
      // quiet is set.
      std::printf("%s\n", options.quiet && reading.derived ? zel::tools::quietLine(reading).c_str()
                                                           : zel::tools::watchLine(reading).c_str());
    }
    std::fflush(stdout);
    zel::tools::sleepUnlessInterrupted(intervalMs);
  }
  // Printed however the loop ended, and in quiet mode too, unlike the table of a counted series.
  std::fprintf(output.textStream(), "%s%s", output.showsText() ? "\n" : "", statistics.table().c_str());
  return status;
}

int run(const ReadOptions& options) {
  Output output(options);
  // An unwritable log ends the run before the instrument is touched.
  if (!output.open()) return kExitFailed;
  const Quantity quantity = quantityOf(options);
  if (options.command != Command::Info) output.header(quantity);
  // Ctrl-C ends a watch with its statistics, also while it starts.
  if (options.command == Command::Watch) zel::tools::catchInterrupt();
  const Clock clock;
  DeviceInfo info{};
  if (ZEL_Startup(&info, options.productId) == 0) {
    const Failure failure = lastFailure("startup");
    // runInfo prints its JSON straight to standard output, so a failed start is reported in the
    // same place.
    if (options.command == Command::Info && options.format == LogFormat::Json) {
      std::printf("%s\n", zel::tools::jsonFailure(failure).c_str());
    } else {
      output.failure(failure, quantity, clock.timestamp());
    }
    describeFailure(failure, stepText(failure.step));
    return kExitFailed;
  }
  int status = kExitOk;
  if (options.calibration && ZEL_UseCalibration(*options.calibration) == 0) {
    const Failure failure = lastFailure("calibration");
    output.failure(failure, quantity, clock.timestamp());
    describeFailure(failure, stepText(failure.step));
    // Sets the status instead of returning, so that control still reaches ZEL_Shutdown. A failed
    // start, by contrast, returns above without it.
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
      // main sends Plot elsewhere before run is called, so there is nothing to do for it here.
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
  // Plotting works from an existing log, so it branches off before run opens an output or starts
  // the instrument.
  if (options.command == Command::Plot) return zel::tools::runPlot(options.logPath, options.output);
  return run(options);
}
