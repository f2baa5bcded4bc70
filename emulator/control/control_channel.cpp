// The control channel: a Unix socket in a private folder, read by a thread of
// its own, through which a program changes what the instrument sees.
#include "emulator/control/control_channel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "emulator/control/control_commands.h"

namespace zel::emulator {

namespace {

using Clock = std::chrono::steady_clock;

// What one recv() takes at most; the line limit is checked on the whole
// line, whatever the reads it came in.
constexpr size_t kReadChunk = 1024;

std::runtime_error systemError(const std::string& what) {
  return std::runtime_error("control channel: " + what + ": " + std::strerror(errno));
}

bool wouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

// A last word to a connection about to be closed: whatever fits in its
// socket now, never waiting for it.
void sayAndClose(int fd, const std::string& line) {
  send(fd, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  close(fd);
}

}  // namespace

struct ControlChannel::Connection {
  int fd = -1;
  std::string input;   // received, not yet answered
  std::string output;  // answers not yet taken by the client
  Clock::time_point lastActive;
  bool peerDone = false;  // the client sends no more
  bool closing = false;   // closed once its output is sent
};

std::string ControlChannel::printable(const std::string& text) { return printableAnswer(text); }

ControlChannel::ControlChannel(Answer answer, Limits limits) : answer_(std::move(answer)), limits_(limits) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/zel-emulate-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  // mkdtemp makes the folder mode 0700: only our user reaches the socket.
  if (mkdtemp(buffer.data()) == nullptr) {
    throw systemError("cannot create a folder from " + pattern);
  }
  folder_ = buffer.data();
  socketPath_ = folder_ + "/control";
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (socketPath_.size() >= sizeof address.sun_path) {
    rmdir(folder_.c_str());
    throw std::runtime_error("control channel: the path " + socketPath_ + " is too long for a socket");
  }
  std::memcpy(address.sun_path, socketPath_.c_str(), socketPath_.size() + 1);
  int wake[2] = {-1, -1};
  listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  // The backlog holds as many clients as may be connected at once, so that
  // a burst of them waits to be accepted rather than be refused.
  const int backlog = static_cast<int>(std::min<size_t>(limits_.maxConnections, SOMAXCONN));
  if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener_, backlog) != 0 || pipe2(wake, O_CLOEXEC) != 0) {
    const std::runtime_error error = systemError("cannot listen on " + socketPath_);
    if (listener_ >= 0) {
      close(listener_);
    }
    unlink(socketPath_.c_str());
    rmdir(folder_.c_str());
    throw error;
  }
  wakeRead_ = wake[0];
  wakeWrite_ = wake[1];
  thread_ = std::thread([this] { serve(); });
}

ControlChannel::~ControlChannel() {
  const char stop = 's';
  while (write(wakeWrite_, &stop, 1) < 0 && errno == EINTR) {
  }
  thread_.join();
  close(wakeRead_);
  close(wakeWrite_);
  close(listener_);
  unlink(socketPath_.c_str());
  rmdir(folder_.c_str());
}

void ControlChannel::acceptWaiting(std::vector<Connection>& connections) const {
  while (true) {
    const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) {
        continue;
      }
      return;  // none waiting any more (or out of descriptors: next round)
    }
    if (connections.size() >= limits_.maxConnections) {
      sayAndClose(fd, "error: too many connections (at most " + std::to_string(limits_.maxConnections) + ")\n");
      continue;
    }
    Connection connection;
    connection.fd = fd;
    connection.lastActive = Clock::now();
    connections.push_back(std::move(connection));
  }
}

void ControlChannel::answerLines(Connection& connection) const {
  const std::string tooLong = "error: line too long (at most " + std::to_string(limits_.longestLine) + " bytes)\n";
  while (!connection.closing && connection.output.size() < limits_.longestQueue) {
    const size_t newline = connection.input.find('\n');
    if (newline == std::string::npos) {
      if (connection.input.size() > limits_.longestLine) {
        connection.output += tooLong;
        connection.closing = true;
      }
      break;
    }
    if (newline > limits_.longestLine) {
      connection.output += tooLong;
      connection.closing = true;
      break;
    }
    const std::string line = connection.input.substr(0, newline);
    connection.input.erase(0, newline + 1);
    connection.output += printable(answer_(line)) + "\n";
  }
  if (connection.closing) {
    connection.input.clear();
  } else if (connection.peerDone && connection.input.find('\n') == std::string::npos) {
    // The rest will never be a whole line.
    connection.input.clear();
    connection.closing = true;
  }
}

namespace {

// Receives what the client sent, as long as its queue of answers has room:
// false when the connection has failed.
bool receive(int fd, std::string& input, bool& peerDone, Clock::time_point& lastActive) {
  char chunk[kReadChunk];
  const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
  if (n > 0) {
    input.append(chunk, static_cast<size_t>(n));
    lastActive = Clock::now();
    return true;
  }
  if (n == 0) {
    peerDone = true;
    return true;
  }
  return errno == EINTR || wouldBlock(errno);
}

// Sends what the socket takes now: false when the connection has failed.
bool transmit(int fd, std::string& output, Clock::time_point& lastActive) {
  while (!output.empty()) {
    const ssize_t n = send(fd, output.data(), output.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      output.erase(0, static_cast<size_t>(n));
      lastActive = Clock::now();
      continue;
    }
    if (n < 0 && errno == EINTR) {
      continue;
    }
    return n < 0 && wouldBlock(errno);
  }
  return true;
}

}  // namespace

void ControlChannel::serve() {
  std::vector<Connection> connections;
  std::vector<pollfd> fds;
  while (true) {
    fds.clear();
    fds.push_back({wakeRead_, POLLIN, 0});
    fds.push_back({listener_, POLLIN, 0});
    Clock::time_point firstDeadline = Clock::time_point::max();
    for (const Connection& connection : connections) {
      // A client whose answers pile up is not read until it takes them;
      // one with a whole line still to answer waits for the same.
      const bool read = !connection.closing && !connection.peerDone &&
                        connection.output.size() < limits_.longestQueue &&
                        connection.input.find('\n') == std::string::npos;
      const auto events = static_cast<short>((read ? POLLIN : 0) | (connection.output.empty() ? 0 : POLLOUT));
      fds.push_back({connection.fd, events, 0});
      firstDeadline = std::min(firstDeadline, connection.lastActive + limits_.idleTimeout);
    }
    int timeoutMs = -1;
    if (firstDeadline != Clock::time_point::max()) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(firstDeadline - Clock::now()).count();
      timeoutMs = static_cast<int>(std::clamp<long long>(left, 0, 60 * 60 * 1000));
    }
    if (poll(fds.data(), fds.size(), timeoutMs) < 0) {
      if (errno == EINTR) {
        continue;
      }
      break;
    }
    if (fds[0].revents != 0) {
      break;
    }
    // fds[2 + i] belongs to connections[i].
    const Clock::time_point now = Clock::now();
    std::vector<Connection> kept;
    for (size_t i = 0; i < connections.size(); ++i) {
      Connection& connection = connections[i];
      const short revents = fds[2 + i].revents;
      bool open = (revents & POLLNVAL) == 0;
      if (open && (revents & (POLLIN | POLLHUP | POLLERR)) != 0 && (fds[2 + i].events & POLLIN) != 0) {
        open = receive(connection.fd, connection.input, connection.peerDone, connection.lastActive);
      }
      // Lines that waited for room in the queue are answered as it empties;
      // a whole line is left over only while the client's socket is full.
      while (open) {
        answerLines(connection);
        open = transmit(connection.fd, connection.output, connection.lastActive);
        if (connection.closing || !connection.output.empty() || connection.input.find('\n') == std::string::npos) {
          break;
        }
      }
      const bool idle = now - connection.lastActive >= limits_.idleTimeout;
      if (open && idle && !connection.closing) {
        // Said only when it fits: a client that reads nothing gets nothing.
        if (connection.output.empty()) {
          sayAndClose(connection.fd, "error: idle for too long, closed\n");
          continue;
        }
        open = false;
      }
      open = open && !(connection.closing && (connection.output.empty() || idle));
      if (open) {
        kept.push_back(std::move(connection));
      } else {
        close(connection.fd);
      }
    }
    connections = std::move(kept);
    if (fds[1].revents != 0) {
      acceptWaiting(connections);
    }
  }
  for (const Connection& connection : connections) {
    close(connection.fd);
  }
}

}  // namespace zel::emulator
