// zel-emulate control LINE...: sends control lines from a shell inside the
// emulation to the control channel named by ZEL_EMULATE_CONTROL, and
// prints each answer. Without LINE it sends the lines of its standard
// input. The same client on both platforms; only the connection differs
// (a Unix socket on Linux, control_client_unix.cpp; a named pipe on
// Windows, control_pipe_windows.cpp).
#pragma once

#include <memory>
#include <string>

namespace zel::emulator {

// Where a program inside the emulation finds the control channel: the
// socket's path on Linux, the named pipe's name on Windows.
constexpr const char* kControlVariable = "ZEL_EMULATE_CONTROL";

// One connection to the control channel.
class ControlConnection {
 public:
  virtual ~ControlConnection() = default;
  // Sends a whole line (with its newline); false when the channel is gone.
  virtual bool send(const std::string& line) = 0;
  // Up to size bytes of answer into buffer; 0 when the channel closed.
  virtual size_t receive(char* buffer, size_t size) = 0;
};

// The platform's connection to the channel at name, or nullptr with why in
// error. On Linux only a channel served by this user is talked to: another
// user who made the path first could read the commands and answer "ok".
std::unique_ptr<ControlConnection> connectToControl(const std::string& name, std::string& error);

// The longest answer line taken from the channel; a longer one ends the
// client, whatever sent it.
constexpr size_t kLongestAnswer = 4096;

#ifndef _WIN32
// Whether the process at the other end of the connected Unix socket fd
// runs as uid; when not, why in error.
bool peerIsUser(int fd, unsigned uid, std::string& error);
#endif

// Exit status: 0 when every answer was "ok", 1 when one was not,
// kUsageError for a LINE with a newline in it, kEmulatorFailed when there
// is no control channel to talk to (not inside zel-emulate, or it cannot
// be reached).
int runControlClient(int argc, char** argv);

// zel-emulate show R G B: tells the emulated display to show R, G, B (each
// 0 to 1). Prints nothing when it is shown; a refusal goes to standard
// error. Exit status as runControlClient's, kUsageError for anything but
// three such numbers.
int runShowClient(int argc, char** argv);

}  // namespace zel::emulator
