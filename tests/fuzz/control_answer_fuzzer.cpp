// zel-emulate control's reading of the channel's answers: a channel on a
// Unix socket of our own answers two command lines with the input, all at
// once, and the client's exit status must be what the input's lines make
// of it: 0 when both answers are "ok", 1 when both came and one is not,
// 125 when the channel closed (or went past the longest answer) first.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>

#include "emulator/control/control_client.h"
#include "tests/fuzz/parser_fuzz.h"

namespace {

using zelfuzz::require;

// A listening socket in a private folder, named in ZEL_EMULATE_CONTROL.
int channel() {
  static int listener = [] {
    char folder[] = "/tmp/zel-fuzz-control-XXXXXX";
    require(mkdtemp(folder) != nullptr);
    const std::string path = std::string(folder) + "/control";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    require(fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(fd, 4) == 0);
    setenv("ZEL_EMULATE_CONTROL", path.c_str(), 1);
    return fd;
  }();
  return listener;
}

// The next answer line at `at`, as the client takes one: found within the
// longest answer, else none.
bool nextAnswer(std::string_view input, size_t& at, std::string_view& answer) {
  const size_t newline = input.find('\n', at);
  if (newline == std::string_view::npos || newline - at > zel::emulator::kLongestAnswer) return false;
  answer = input.substr(at, newline - at);
  at = newline + 1;
  return true;
}

int expectedStatus(std::string_view input) {
  size_t at = 0;
  std::string_view first;
  std::string_view second;
  if (!nextAnswer(input, at, first) || !nextAnswer(input, at, second)) return 125;
  return first == "ok" && second == "ok" ? 0 : 1;
}

// Answers the first line with the whole input and says no more comes,
// then reads until the client hangs up.
void answerWith(int listener, std::string_view input) {
  const int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (connection < 0) return;
  char chunk[512];
  std::string received;
  while (received.find('\n') == std::string::npos) {
    const ssize_t n = recv(connection, chunk, sizeof chunk, 0);
    if (n <= 0) break;
    received.append(chunk, static_cast<size_t>(n));
  }
  for (size_t done = 0; done < input.size();) {
    const ssize_t n = send(connection, input.data() + done, input.size() - done, MSG_NOSIGNAL);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  // Nothing more comes: a client still waiting for a line sees the end.
  shutdown(connection, SHUT_WR);
  while (recv(connection, chunk, sizeof chunk, 0) > 0) {
  }
  close(connection);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input = zelfuzz::textOf(data, size);
  const int listener = channel();
  std::thread server(answerWith, listener, input);
  char plug[] = "plug";
  char unplug[] = "unplug";
  char* lines[] = {plug, unplug};
  const int status = zel::emulator::runControlClient(2, lines);
  server.join();
  require(status == expectedStatus(input));
  return 0;
}
