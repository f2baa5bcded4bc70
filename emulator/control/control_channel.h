// The control channel: a Unix socket in a private folder (mode 0700, made
// with mkdtemp) through which a program under zel-emulate changes what the
// instrument sees while it runs. A thread of its own reads lines from any
// number of connections and answers each with the line that `answer` gives.
//
// No connection can hold up another or the channel's end: every socket is
// non-blocking, and each connection has its own queue of answers. Its
// limits (Limits below):
//  - a line is at most longestLine bytes before its newline; a longer one
//    is answered "error: line too long ..." and the connection closed;
//  - at most maxConnections at once; one more is answered
//    "error: too many connections ..." and closed;
//  - a connection that neither sends nor takes a byte for idleTimeout is
//    closed;
//  - a client that does not read its answers: once longestQueue bytes of
//    answers wait for it, its further lines wait unread (the client's own
//    send blocks) until it reads, or the idle time-out closes it;
//  - an answer's control characters and bytes outside printable ASCII are
//    sent as \xNN, so that raw input never reaches a terminal.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zel::emulator {

class ControlChannel {
 public:
  // Called in the channel's thread with each line (without its newline);
  // gives the answer line (without a newline).
  using Answer = std::function<std::string(const std::string& line)>;

  // zel-emulate uses the defaults; README and --help state them.
  struct Limits {
    size_t longestLine = 4096;  // bytes before the newline
    size_t maxConnections = 64;
    std::chrono::milliseconds idleTimeout = std::chrono::seconds(60);
    size_t longestQueue = 64 * 1024;  // bytes of answers waiting for one client
  };

  // Creates the folder and the socket and starts serving. Throws
  // std::runtime_error when it cannot.
  explicit ControlChannel(Answer answer) : ControlChannel(std::move(answer), Limits{}) {}
  ControlChannel(Answer answer, Limits limits);
  // Stops serving, closes every connection, and removes the socket and the
  // folder; it waits for no client.
  ~ControlChannel();
  ControlChannel(const ControlChannel&) = delete;
  ControlChannel& operator=(const ControlChannel&) = delete;

  // The socket's path, for ZEL_EMULATE_CONTROL.
  const std::string& path() const { return socketPath_; }

  // Answer text as it goes on the wire: printable ASCII kept, every other
  // byte written as \xNN.
  static std::string printable(const std::string& text);

 private:
  struct Connection;

  void serve();
  void acceptWaiting(std::vector<Connection>& connections) const;
  void answerLines(Connection& connection) const;

  Answer answer_;
  Limits limits_;
  std::string folder_;
  std::string socketPath_;
  int listener_ = -1;
  int wakeRead_ = -1;
  int wakeWrite_ = -1;
  std::thread thread_;
};

}  // namespace zel::emulator
