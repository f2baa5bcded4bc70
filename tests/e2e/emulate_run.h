// Running zel-emulate and other programs from a test, as a shell would:
// the exit status and everything the program printed.
#pragma once

#include <string>
#include <vector>

namespace zel::e2e {

struct Result {
  int status;          // the exit status, or 1000 + N when signal N killed it
  std::string output;  // stdout and stderr together
};

// Runs a program (looked up in PATH) to its end and collects what it printed.
Result runProcess(const std::vector<std::string>& args);

// zel-emulate OPTIONS -- COMMAND.
Result emulate(std::vector<std::string> options, const std::vector<std::string>& command);

// A USB ID as the command lines take it, 0x and four hex digits.
std::string hexId(unsigned id);

// The whole text of a file ("" when it cannot be read).
std::string readFile(const std::string& path);

// A file name in /tmp for a test's own use, ending in suffix; the file is
// removed when the object goes.
class TempFile {
 public:
  explicit TempFile(const char* suffix);
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace zel::e2e
