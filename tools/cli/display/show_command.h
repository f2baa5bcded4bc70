// The program that shows a patch before it is read (--show-command): its
// words, and one run of it with the patch's R, G and B added.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zel::tools {

// The words of a --show-command value: split at spaces, with no shell and
// no quoting, so that nothing in a chart or a value can become a command.
std::vector<std::string> showCommandWords(const std::string& value);

// How long a show command may take (--show-timeout), in milliseconds.
constexpr uint32_t kDefaultShowTimeoutMs = 30000;
constexpr uint32_t kMaxShowTimeoutMs = 3600000;
// The most of a show command's output kept for the message: its end.
constexpr std::size_t kShowOutputTail = 4096;

struct ShowRun {
  bool started = true;  // false: the program could not be run, output says why
  // The program's exit status; on POSIX 128 + N when signal N ended it.
  int status = 0;
  bool timedOut = false;     // still running after the time limit: ended
  bool interrupted = false;  // `stop` said so while it ran: ended
  // The end of what it printed on standard output and error, at most
  // kShowOutputTail bytes (and a line that says what was left out).
  std::string output;
};

struct ShowWait {
  uint32_t timeoutMs = kDefaultShowTimeoutMs;
  std::function<bool()> stop;  // asked while the program runs (Ctrl-C)
};

// Runs words followed by `extra` (looked up in PATH; on Windows also in
// zel-read's own folder and the current one, as CreateProcessW does) and
// waits for that process, not for its output's end: what it leaves
// running in the background does not hold the run up. posix_spawnp in a
// process group of its own, standard input from /dev/null, on POSIX;
// CreateProcessW in a job object, with the words in UTF-16, on Windows;
// never through a shell. Past the time limit, or once `stop` is true, the
// program and all it started are ended (SIGTERM to the group, SIGKILL
// after a second; the job terminated).
ShowRun runShowCommand(const std::vector<std::string>& words, const std::vector<std::string>& extra,
                       const ShowWait& wait = {});

// Ends what show commands left running once they ended themselves (their
// process groups, their jobs); run as zel-read ends.
void endShowCommands();

// The end of a program's output, as a ShowRun keeps it.
class OutputTail {
 public:
  void append(const char* bytes, std::size_t size);
  std::string text() const;

 private:
  std::string kept_;
  bool cut_ = false;
};

// An exit status as a message gives it: Windows ends a crashed program with
// an NTSTATUS, which reads as a code (0xC0000005).
std::string exitStatusText(int status);

}  // namespace zel::tools
