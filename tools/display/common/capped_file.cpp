// Whole files read in chunks, stopping at the first byte past the cap.
#include "tools/display/common/capped_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "text/file_open.h"

namespace zel::display {

tools::Outcome<std::string> readCappedFile(const std::string& path, std::size_t cap) {
  std::FILE* file = text::openFile(path, "rb");
  if (file == nullptr) return tools::failure<std::string>(std::strerror(errno));
  std::string bytes;
  char chunk[1 << 16];
  std::size_t got = 0;
  while (bytes.size() <= cap && (got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.append(chunk, got);
  const bool failed = std::ferror(file) != 0;
  const int readError = errno;
  std::fclose(file);
  if (bytes.size() > cap) return tools::failure<std::string>("larger than " + std::to_string(cap >> 20) + " MiB");
  if (failed) return tools::failure<std::string>(std::strerror(readError));
  return tools::success(std::move(bytes));
}

}  // namespace zel::display
