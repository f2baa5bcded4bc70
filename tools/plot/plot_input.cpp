// The log of zel-read plot, read from its start as often as the plot asks.
#include "tools/plot/plot_input.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "text/file_open.h"

namespace zel::tools::plot {

namespace {

bool regularFile(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

// Copies what is left of `from` into `to`; false on a read or write fault.
bool copyAll(std::FILE* from, std::FILE* to) {
  char chunk[1 << 16];
  size_t n = 0;
  while ((n = std::fread(chunk, 1, sizeof chunk, from)) > 0) {
    if (std::fwrite(chunk, 1, n, to) != n) return false;
  }
  return std::ferror(from) == 0 && std::fflush(to) == 0;
}

}  // namespace

PlotInput::~PlotInput() {
  stream_.reset();
  buffer_.reset();
  if (file_ != nullptr) std::fclose(file_);
}

Outcome<void> PlotInput::open(const std::string& path) {
  std::FILE* file = text::openFile(path, "rb");
  if (file == nullptr) return failure<void>(std::strerror(errno));
  if (regularFile(path)) {
    file_ = file;
    return success();
  }
  // A pipe can be read once: what it gives is kept, unnamed, to read twice.
  file_ = std::tmpfile();
  const bool copied = file_ != nullptr && copyAll(file, file_);
  const int copyError = errno;
  std::fclose(file);
  if (!copied) return failure<void>(file_ == nullptr ? "no temporary file to keep it in" : std::strerror(copyError));
  return success();
}

std::istream& PlotInput::fromStart() {
  stream_.reset();
  buffer_.reset();
  std::rewind(file_);
  buffer_.emplace(file_);
  stream_.emplace(&*buffer_);
  return *stream_;
}

PlotInput::FileBuffer::int_type PlotInput::FileBuffer::underflow() {
  const size_t n = std::fread(buffer_, 1, sizeof buffer_, file_);
  if (n == 0) return traits_type::eof();
  setg(buffer_, buffer_, buffer_ + n);
  return traits_type::to_int_type(buffer_[0]);
}

}  // namespace zel::tools::plot
