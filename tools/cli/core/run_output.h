// Where a run's output goes: the log (CSV or JSON, on standard output or
// in a file) and the text for people (on standard output unless the log
// is there, in which case statistics go to standard error).
#pragma once

#include <cstdio>
#include <string>

#include "tools/cli/core/read_options.h"
#include "tools/common/outcome.h"
#include "tools/log/reading_log.h"
#include "tools/reading/reading.h"

namespace zel::tools {

class RunOutput {
 public:
  explicit RunOutput(const ReadOptions& options);
  ~RunOutput();

  RunOutput(const RunOutput&) = delete;
  RunOutput& operator=(const RunOutput&) = delete;

  // Opens the log file, or says why it cannot be written.
  Outcome<void> open();

  bool showsText() const { return !logOnStdout_; }
  // The log goes to a file (or a pipe) rather than to the terminal.
  bool logsAwayFromTerminal() const;
  bool quiet() const { return options_.quiet; }
  bool logs() const { return format_ != LogFormat::None; }
  FILE* textStream() const { return logOnStdout_ ? stderr : stdout; }

  void header(Quantity quantity);
  void row(const Reading& reading, Quantity quantity);
  // A failure outside any reading (start, calibration choice).
  void failure(const Failure& failure, Quantity quantity, const std::string& timestamp);

  // Whether what was written has nowhere to go: standard output or the log
  // failed (a terminal hung up, a pipe's reader quit, a full disk). Says so
  // once on standard error, which may be gone as well; a run ends on it
  // rather than go on writing to nothing.
  bool lost();

 private:
  // The name each row records of the correction; empty: none.
  const std::string& correctionName() const;

  const ReadOptions& options_;
  LogFormat format_ = LogFormat::None;
  bool logOnStdout_ = false;
  FILE* log_ = nullptr;
  bool lost_ = false;
};

}  // namespace zel::tools
