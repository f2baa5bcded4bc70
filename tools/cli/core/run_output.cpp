// Where a run's output goes: the log, written and flushed a row at a time,
// and the stream of the text for people.
#include "tools/cli/core/run_output.h"

#include <cerrno>
#include <cstring>

#include "text/file_open.h"
#include "tools/terminal/terminal.h"

namespace zel::tools {

RunOutput::RunOutput(const ReadOptions& options) : options_(options) {
  format_ = options.format;
  if (!options.output.empty() && format_ == LogFormat::None) format_ = LogFormat::Csv;
  logOnStdout_ = format_ != LogFormat::None && (options.output.empty() || options.output == "-");
}

RunOutput::~RunOutput() {
  if (log_ != nullptr && log_ != stdout) std::fclose(log_);
}

Outcome<void> RunOutput::open() {
  if (format_ == LogFormat::None) return success();
  if (logOnStdout_) {
    log_ = stdout;
    return success();
  }
  log_ = text::openFile(options_.output, "w");
  if (log_ != nullptr) return success();
  const int error = errno;  // before the message's strings are made
  // (RunOutput::failure is the log's row of a failed reading.)
  return tools::failure<void>("cannot write " + options_.output + ": " + std::strerror(error));
}

const std::string& RunOutput::correctionName() const {
  static const std::string none;
  return options_.correction ? options_.correction->name : none;
}

bool RunOutput::logsAwayFromTerminal() const {
  return format_ != LogFormat::None && (!logOnStdout_ || !standardOutputIsTerminal());
}

void RunOutput::header(Quantity quantity) {
  if (format_ == LogFormat::Csv && log_ != nullptr) {
    std::fprintf(log_, "%s\n", csvHeader(quantity, correctionName()).c_str());
    std::fflush(log_);
  }
}

void RunOutput::row(const Reading& reading, Quantity quantity) {
  if (log_ == nullptr) return;
  const std::string text = format_ == LogFormat::Csv ? csvRow(reading, quantity, correctionName())
                                                     : jsonRow(reading, quantity, correctionName());
  std::fprintf(log_, "%s\n", text.c_str());
  std::fflush(log_);
}

void RunOutput::failure(const Failure& failure, Quantity quantity, const std::string& timestamp) {
  if (log_ == nullptr) return;
  if (format_ == LogFormat::Json) {
    std::fprintf(log_, "%s\n", jsonFailure(failure).c_str());
  } else {
    std::fprintf(log_, "%s\n", csvRow(failedReading(timestamp, 0.0, failure), quantity, correctionName()).c_str());
  }
  std::fflush(log_);
}

namespace {

// Flushed first, so that a failure still in the buffer shows too; `error`
// is set only when that flush failed.
bool streamFailed(FILE* stream, int& error) {
  if (std::fflush(stream) != 0) error = errno;
  return std::ferror(stream) != 0;
}

}  // namespace

bool RunOutput::lost() {
  if (lost_) return true;
  int error = 0;
  const char* what = nullptr;
  if (streamFailed(stdout, error)) {
    what = "standard output";
  } else if (log_ != nullptr && log_ != stdout && streamFailed(log_, error)) {
    what = options_.output.c_str();
  }
  if (what == nullptr) return false;
  lost_ = true;
  // The reason is known only when this flush was the write that failed.
  std::fprintf(stderr, "zel-read: cannot write to %s%s%s\n", what, error != 0 ? ": " : "",
               error != 0 ? std::strerror(error) : "");
  return true;
}

}  // namespace zel::tools
