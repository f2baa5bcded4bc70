/*
 * Serves a Unix stream socket in a freshly made folder from one background thread. The constructor
 * does all the setup and starts the thread last; serve() then polls a wake pipe, the listener and
 * the open connections, cuts received bytes into lines and sends back what answer_ returns. The
 * connection list lives inside serve(), so it needs no lock. The destructor stops the thread
 * through the wake pipe before it closes what the thread uses.
 */
#include "emulator/control_channel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace zel::emulator {

namespace {

// A line longer than this is no command: the connection is answered once
// and closed.
constexpr size_t kLongestLine = 4096;
constexpr int kMaxConnections = 64;

// Reads errno, so call it before any cleanup that may overwrite it.
std::runtime_error systemError(const std::string& what) {
  return std::runtime_error("control channel: " + what + ": " + std::strerror(errno));
}

bool sendAll(int fd, const std::string& text) {
  size_t sent = 0;
  while (sent < text.size()) {
    // MSG_NOSIGNAL turns a vanished client into a failed send; otherwise SIGPIPE would by default
    // end the whole process.
    const ssize_t n = send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    sent += static_cast<size_t>(n);
  }
  return true;
}

// pending holds the bytes after the last newline until the rest of their line arrives. The struct
// does not own fd: serve() closes it, so entries can be moved between vectors freely.
struct Connection {
  int fd;
  std::string pending;
};

}  // namespace

ControlChannel::ControlChannel(Answer answer) : answer_(std::move(answer)) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/zel-emulate-XXXXXX";
  // mkdtemp writes the chosen name over the X's, so it needs a writable, null-terminated copy.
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
  // The terminating null must fit too: with Linux's 108-byte sun_path, 107 characters pass and 108
  // are refused.
  if (socketPath_.size() >= sizeof address.sun_path) {
    rmdir(folder_.c_str());
    throw std::runtime_error("control channel: the path " + socketPath_ + " is too long for a socket");
  }
  std::memcpy(address.sun_path, socketPath_.c_str(), socketPath_.size() + 1);
  int wake[2] = {-1, -1};
  listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The chain stops at the first failure, so errno belongs to that step, and no wake pipe is open
  // on the error path.
  if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener_, 16) != 0 || pipe2(wake, O_CLOEXEC) != 0) {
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
  // Joined before the closes, so that serve() never polls a closed descriptor. The socket is
  // unlinked before rmdir, which removes only an empty folder.
  thread_.join();
  close(wakeRead_);
  close(wakeWrite_);
  close(listener_);
  unlink(socketPath_.c_str());
  rmdir(folder_.c_str());
}

void ControlChannel::serve() {
  std::vector<Connection> connections;
  while (true) {
    std::vector<pollfd> fds;
    fds.push_back({wakeRead_, POLLIN, 0});
    fds.push_back({listener_, POLLIN, 0});
    for (const Connection& connection : connections) {
      fds.push_back({connection.fd, POLLIN, 0});
    }
    // Waits without a time-out; the byte from the destructor is what ends an idle wait.
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      break;
    }
    if (fds[0].revents != 0) {
      break;
    }
    // Connections first: fds[2 + i] belongs to connections[i].
    std::vector<Connection> kept;
    for (size_t i = 0; i < connections.size(); ++i) {
      Connection& connection = connections[i];
      bool open = true;
      if (fds[2 + i].revents != 0) {
        char chunk[1024];
        const ssize_t n = recv(connection.fd, chunk, sizeof chunk, 0);
        if (n <= 0) {
          // Zero means the client closed its end; an interrupted read keeps the connection for the
          // next poll.
          open = n < 0 && errno == EINTR;
        } else {
          connection.pending.append(chunk, static_cast<size_t>(n));
          size_t newline = 0;
          while (open && (newline = connection.pending.find('\n')) != std::string::npos) {
            const std::string line = connection.pending.substr(0, newline);
            connection.pending.erase(0, newline + 1);
            open = sendAll(connection.fd, answer_(line) + "\n");
          }
          // Measured after the complete lines are taken out: an unfinished rest of 4096 bytes is
          // kept, 4097 end the connection.
          if (open && connection.pending.size() > kLongestLine) {
            sendAll(connection.fd, "error: line too long\n");
            open = false;
          }
        }
      }
      if (open) {
        kept.push_back(std::move(connection));
      } else {
        close(connection.fd);
      }
    }
    connections = std::move(kept);
    // Accepted only after the loop above, since a new entry has no pollfd in this round.
    // Connections closed just now already free their places.
    if (fds[1].revents != 0) {
      const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0 && connections.size() < static_cast<size_t>(kMaxConnections)) {
        connections.push_back({fd, ""});
      } else if (fd >= 0) {
        sendAll(fd, "error: too many connections\n");
        close(fd);
      }
    }
  }
  for (const Connection& connection : connections) {
    close(connection.fd);
  }
}

}  // namespace zel::emulator
