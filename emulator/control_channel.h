// The control channel: a Unix socket in a private folder (mode 0700, made
// with mkdtemp) through which a program under zel-emulate changes what the
// instrument sees while it runs. A thread of its own reads lines from any
// number of connections and answers each with the line that `answer` gives.
#pragma once

#include <functional>
#include <string>
#include <thread>

namespace zel::emulator {

class ControlChannel {
 public:
  // Called in the channel's thread with each line (without its newline);
  // gives the answer line (without a newline).
  using Answer = std::function<std::string(const std::string& line)>;

  // Creates the folder and the socket and starts serving. Throws
  // std::runtime_error when it cannot.
  explicit ControlChannel(Answer answer);
  // Stops serving and removes the socket and the folder.
  ~ControlChannel();
  ControlChannel(const ControlChannel&) = delete;
  ControlChannel& operator=(const ControlChannel&) = delete;

  // The socket's path, for ZEL_EMULATE_CONTROL.
  const std::string& path() const { return socketPath_; }

 private:
  void serve();

  Answer answer_;
  std::string folder_;
  std::string socketPath_;
  int listener_ = -1;
  int wakeRead_ = -1;
  int wakeWrite_ = -1;
  std::thread thread_;
};

}  // namespace zel::emulator
