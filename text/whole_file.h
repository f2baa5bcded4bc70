// A whole file read into memory with a cap on its size, one way for the
// emulator and the tools: a file larger than the cap (or one that never
// ends, such as /dev/zero) is refused once the cap is passed, having been
// read no further, and every caller names its own cap where it sets it.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace zel::text {

// The file's bytes, or why there are none.
struct WholeFile {
  enum class Failure {
    None,
    CannotOpen,  // reason: the system's ("No such file or directory")
    CannotRead,  // reason: the system's ("Is a directory")
    TooLarge,    // reason: "larger than N bytes"
  };
  std::string bytes;
  Failure failure = Failure::None;
  std::string reason;

  explicit operator bool() const { return failure == Failure::None; }
};

// Everything the file at path (UTF-8, opened by file_open.h in binary)
// holds, when that is at most `largest` bytes.
WholeFile readWholeFile(const std::string& path, std::size_t largest);

// The same for a stream already open (standard input, say), read from
// where it stands to its end; the stream is left open.
WholeFile readWholeStream(std::FILE* stream, std::size_t largest);

}  // namespace zel::text
