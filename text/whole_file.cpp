// Whole files read in chunks, stopping as soon as the cap is passed.
#include "text/whole_file.h"

#include <cerrno>
#include <cstring>

#include "text/file_open.h"

namespace zel::text {

namespace {

constexpr std::size_t kChunkBytes = 1u << 16;

WholeFile failed(WholeFile::Failure failure, std::string reason) {
  WholeFile result;
  result.failure = failure;
  result.reason = std::move(reason);
  return result;
}

}  // namespace

WholeFile readWholeStream(std::FILE* stream, std::size_t largest) {
  WholeFile result;
  char chunk[kChunkBytes];
  std::size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, stream)) > 0) {
    if (got > largest - result.bytes.size()) {
      return failed(WholeFile::Failure::TooLarge, "larger than " + std::to_string(largest) + " bytes");
    }
    result.bytes.append(chunk, got);
  }
  if (std::ferror(stream) != 0) {
    return failed(WholeFile::Failure::CannotRead, std::strerror(errno));
  }
  return result;
}

WholeFile readWholeFile(const std::string& path, std::size_t largest) {
  // In binary: text mode on Windows would end the file at a Ctrl-Z and
  // mangle UTF-16.
  std::FILE* file = openFile(path, "rb");
  if (file == nullptr) {
    return failed(WholeFile::Failure::CannotOpen, std::strerror(errno));
  }
  WholeFile result = readWholeStream(file, largest);
  std::fclose(file);
  return result;
}

}  // namespace zel::text
