// The --control link, made at the start and removed at the end.
#include "emulator/cli/control_link.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace zel::emulator {

namespace {

// Whether a link at path leads to a socket that someone still serves.
bool linkIsLive(const std::string& path) {
  struct stat status {};
  if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
    return true;  // not a link of ours: left alone
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) {
    return true;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const bool answers = fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  const bool gone = !answers && (errno == ECONNREFUSED || errno == ENOENT);
  if (fd >= 0) {
    close(fd);
  }
  return !gone;
}

}  // namespace

ControlLink::ControlLink(const std::string& linkPath, const std::string& socketPath) : path_(linkPath) {
  if (path_.empty()) {
    return;
  }
  int made = symlink(socketPath.c_str(), path_.c_str());
  if (made != 0 && errno == EEXIST && !linkIsLive(path_) && unlink(path_.c_str()) == 0) {
    made = symlink(socketPath.c_str(), path_.c_str());
  }
  if (made != 0) {
    const int error = errno;
    throw std::runtime_error("--control " + linkPath + ": " + std::strerror(error) +
                             (error == EEXIST ? " (and it is no link to a dead channel)" : ""));
  }
}

ControlLink::~ControlLink() {
  if (!path_.empty()) {
    unlink(path_.c_str());
  }
}

}  // namespace zel::emulator
