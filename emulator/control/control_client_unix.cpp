// The control client's connection on Linux: the channel's Unix socket.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "emulator/control/control_client.h"

namespace zel::emulator {

namespace {

// Owns the connected descriptor from construction on and closes it once, which is why copying is
// deleted.
class SocketConnection : public ControlConnection {
 public:
  explicit SocketConnection(int fd) : fd_(fd) {}
  ~SocketConnection() override { close(fd_); }
  SocketConnection(const SocketConnection&) = delete;
  SocketConnection& operator=(const SocketConnection&) = delete;

  bool send(const std::string& line) override {
    // A partly sent line counts as failure, since the channel answers whole lines only.
    // MSG_NOSIGNAL makes a closed peer show up as a false return instead of a SIGPIPE that would
    // end the process.
    return ::send(fd_, line.data(), line.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line.size());
  }
  size_t receive(char* buffer, size_t size) override {
    for (;;) {
      const ssize_t n = recv(fd_, buffer, size, 0);
      if (n < 0 && errno == EINTR) {
        continue;
      }
      // End of stream and a failed read both give 0, which the caller takes as the channel having
      // closed.
      return n > 0 ? static_cast<size_t>(n) : 0;
    }
  }

 private:
  int fd_;
};

}  // namespace

// Asks the kernel who is at the other end, so the answer does not depend on anything the peer
// sends.
bool peerIsUser(int fd, unsigned uid, std::string& error) {
  ucred peer{};
  socklen_t size = sizeof peer;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) {
    error = std::strerror(errno);
    return false;
  }
  if (peer.uid != uid) {
    error = "it is served by user " + std::to_string(peer.uid) + ", not by you (" + std::to_string(uid) +
            "); refusing to talk to it";
    return false;
  }
  return true;
}

std::unique_ptr<ControlConnection> connectToControl(const std::string& name, std::string& error) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Equality is refused too, because the terminating NUL needs a byte: a 108-byte sun_path holds a
  // name of at most 107.
  if (name.size() >= sizeof address.sun_path) {
    error = std::strerror(ENAMETOOLONG);
    return nullptr;
  }
  std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    // Read before close(), which may overwrite errno.
    error = std::strerror(errno);
    if (fd >= 0) {
      close(fd);
    }
    return nullptr;
  }
  // Must come before the connection is handed out, so that no command reaches another user's
  // socket. Until SocketConnection takes the descriptor, each failure path has to close it here.
  if (!peerIsUser(fd, geteuid(), error)) {
    close(fd);
    return nullptr;
  }
  return std::make_unique<SocketConnection>(fd);
}

}  // namespace zel::emulator
