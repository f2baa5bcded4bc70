// The program that shows a patch before it is read (--show-command): its
// words, and one run of it with the patch's R, G and B added.
#pragma once

#include <string>
#include <vector>

namespace zel::tools {

// The words of a --show-command value: split at spaces, with no shell and
// no quoting, so that nothing in a chart or a value can become a command.
std::vector<std::string> showCommandWords(const std::string& value);

struct ShowRun {
  bool started = true;  // false: the program could not be run, output says why
  // The program's exit status; on POSIX 128 + N when signal N ended it.
  int status = 0;
  std::string output;  // what it printed on standard output and error
};

// Runs words followed by `extra` (looked up in PATH; on Windows also in
// zel-read's own folder and the current one, as CreateProcessW does) and
// waits for it: posix_spawnp on POSIX, CreateProcessW with the words in
// UTF-16 on Windows, never through a shell.
// An exit status as a message gives it: Windows ends a crashed program with
// an NTSTATUS, which reads as a code (0xC0000005).
std::string exitStatusText(int status);

ShowRun runShowCommand(const std::vector<std::string>& words, const std::vector<std::string>& extra);

}  // namespace zel::tools
