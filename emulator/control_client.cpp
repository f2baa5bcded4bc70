/*
 * Sends command lines to the control socket one at a time, waiting for each answer before the next
 * line goes out. The lines are gathered before connecting, so a bad argument is refused with
 * nothing sent. Answers go to standard output, the client's own messages to standard error, and
 * the outcome becomes the exit status.
 */
#include "emulator/control_client.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace zel::emulator {

namespace {

constexpr int kAllOk = 0;
constexpr int kRefused = 1;
constexpr int kUsage = 2;
constexpr int kNoChannel = 125;

// Returns -1 with errno set for the caller's message; that is why the connect error is saved
// across close().
int connectTo(const char* path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (std::strlen(path) >= sizeof address.sun_path) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::strcpy(address.sun_path, path);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    const int saved = errno;
    close(fd);
    errno = saved;
    return -1;
  }
  return fd;
}

// One line of answer, without its newline; false when the channel closed.
bool readAnswer(int fd, std::string& buffered, std::string& answer) {
  while (true) {
    // Looks in buffered before receiving, as one read may bring more than a line: from "ok\nerr"
    // this returns "ok" and leaves "err" for the next call.
    const size_t newline = buffered.find('\n');
    if (newline != std::string::npos) {
      answer = buffered.substr(0, newline);
      buffered.erase(0, newline + 1);
      return true;
    }
    char chunk[512];
    const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    buffered.append(chunk, static_cast<size_t>(n));
  }
}

}  // namespace

int runControlClient(int argc, char** argv) {
  std::vector<std::string> lines;
  for (int i = 0; i < argc; ++i) {
    // An embedded newline would make two commands with two answers, while the loop below reads one
    // answer per line.
    if (std::strchr(argv[i], '\n') != nullptr) {
      std::fprintf(stderr, "zel-emulate control: a LINE holds one command, without a newline\n");
      return kUsage;
    }
    lines.emplace_back(argv[i]);
  }
  if (argc == 0) {
    std::string line;
    while (std::getline(std::cin, line)) {
      lines.push_back(line);
    }
  }
  const char* path = std::getenv("ZEL_EMULATE_CONTROL");
  if (path == nullptr || *path == '\0') {
    std::fprintf(stderr,
                 "zel-emulate control: ZEL_EMULATE_CONTROL is not set; run this inside zel-emulate -- COMMAND\n");
    return kNoChannel;
  }
  const int fd = connectTo(path);
  if (fd < 0) {
    std::fprintf(stderr, "zel-emulate control: cannot reach %s: %s\n", path, std::strerror(errno));
    return kNoChannel;
  }
  int status = kAllOk;
  std::string buffered;
  for (const std::string& line : lines) {
    const std::string sent = line + "\n";
    std::string answer;
    // A partial send counts as failure, and no answer is awaited then.
    if (send(fd, sent.data(), sent.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(sent.size()) ||
        !readAnswer(fd, buffered, answer)) {
      std::fprintf(stderr, "zel-emulate control: the channel closed before answering '%s'\n", line.c_str());
      close(fd);
      return kNoChannel;
    }
    std::printf("%s\n", answer.c_str());
    // A refusal does not stop the remaining lines, and a later "ok" does not reset the status: ok,
    // error, ok exits with 1.
    if (answer != "ok") {
      status = kRefused;
    }
  }
  close(fd);
  return status;
}

}  // namespace zel::emulator
