// The log zel-read plot reads, which it reads twice (once for the scales,
// once to draw): a file read from its start each time, or what a pipe gave,
// kept in a temporary file rather than in memory.
#pragma once

#include <cstdio>
#include <istream>
#include <optional>
#include <streambuf>
#include <string>

#include "tools/common/outcome.h"

namespace zel::tools::plot {

class PlotInput {
 public:
  PlotInput() = default;
  ~PlotInput();
  PlotInput(const PlotInput&) = delete;
  PlotInput& operator=(const PlotInput&) = delete;

  // Opens the log at `path`; refused, with the system's reason, when it
  // cannot be read.
  Outcome<void> open(const std::string& path);

  // The log from its start, valid until the next call.
  std::istream& fromStart();

 private:
  // A stream over the C file, with a buffer of its own.
  class FileBuffer : public std::streambuf {
   public:
    explicit FileBuffer(std::FILE* file) : file_(file) {}

   protected:
    int_type underflow() override;

   private:
    std::FILE* file_;
    char buffer_[1 << 16];
  };

  std::FILE* file_ = nullptr;
  std::optional<FileBuffer> buffer_;
  std::optional<std::istream> stream_;
};

}  // namespace zel::tools::plot
