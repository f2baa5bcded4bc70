// Reading, writing and replacing files by UTF-8 names: the platforms
// differ only in how a name reaches the system.
#include "tools/platform/files.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <utility>

#include "text/file_open.h"
#include "text/whole_file.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "tools/platform/wide_text_windows.h"
#endif

namespace zel::tools {

#ifdef _WIN32
Outcome<void> replaceFile(const std::string& from, const std::string& to) {
  // Windows' rename refuses a destination that exists; MoveFileExW replaces
  // it in one step on the same volume, and the file stays beside its place.
  if (MoveFileExW(utf16(from).c_str(), utf16(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return success();
  return failure<void>(systemMessage(GetLastError()));
}

Outcome<void> removeFile(const std::string& path) {
  if (DeleteFileW(utf16(path).c_str())) return success();
  return failure<void>(systemMessage(GetLastError()));
}

// The C runtime's tmpfile() makes its file in the root folder of the
// current drive, which a user may not write to: the file goes to the
// user's folder for temporary files instead, opened to be removed on
// close ("D").
Outcome<std::FILE*> openTemporaryFile() {
  wchar_t folder[MAX_PATH + 1];
  wchar_t name[MAX_PATH + 1];
  if (GetTempPathW(MAX_PATH + 1, folder) == 0 || GetTempFileNameW(folder, L"zel", 0, name) == 0)
    return failure<std::FILE*>(systemMessage(GetLastError()));
  std::FILE* file = _wfopen(name, L"w+bTD");
  if (file == nullptr) {
    const int openError = errno;
    DeleteFileW(name);
    return failure<std::FILE*>(std::strerror(openError));
  }
  return success(file);
}
#else
Outcome<void> replaceFile(const std::string& from, const std::string& to) {
  if (std::rename(from.c_str(), to.c_str()) == 0) return success();
  return failure<void>(std::strerror(errno));
}

Outcome<void> removeFile(const std::string& path) {
  if (std::remove(path.c_str()) == 0) return success();
  return failure<void>(std::strerror(errno));
}

Outcome<std::FILE*> openTemporaryFile() {
  std::FILE* file = std::tmpfile();
  if (file == nullptr) return failure<std::FILE*>(std::strerror(errno));
  return success(file);
}
#endif

namespace {

// The largest file read whole, in bytes: ample for any chart, measurement
// sheet or profile; a larger one (or one that never ends, such as
// /dev/zero) is refused once that much was read.
constexpr std::size_t kLargestWholeFileBytes = std::size_t{256} << 20;

}  // namespace

Outcome<std::string> readWholeFile(const std::string& path) {
  text::WholeFile file = text::readWholeFile(path, kLargestWholeFileBytes);
  if (file.failure == text::WholeFile::Failure::TooLarge)
    return failure<std::string>("larger than " + std::to_string(kLargestWholeFileBytes >> 20) + " MiB");
  if (!file) return failure<std::string>(file.reason);
  return success(std::move(file.bytes));
}

Outcome<void> writeWholeFile(const std::string& path, const std::string& bytes) {
  std::FILE* file = text::openFile(path, "wb");
  if (file == nullptr) return failure<void>(std::strerror(errno));
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  const int writeError = errno;
  const bool closed = std::fclose(file) == 0;
  if (written && closed) return success();
  return failure<void>(std::strerror(written ? errno : writeError));
}

}  // namespace zel::tools
