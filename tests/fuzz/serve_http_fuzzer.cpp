// zel-read serve's HTTP layer in front of the checks, as raw bytes: the
// input goes through the server on one end of a socket pair (the front's
// limits, cpp-httplib's parsing, the checks, the routes), and the answers
// are read back until the server closes or a second has passed. "@PORT@"
// in the input becomes the server's port and "@TOKEN@" its token, so that
// the fuzzer can reach past the checks. Whatever comes, nothing without
// the token is answered with a success, and no answer ever holds the token
// unless the input did.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tests/fuzz/parser_fuzz.h"
#include "tools/serve/event_hub.h"
#include "tools/serve/meter_controls.h"
#include "tools/serve/meter_server.h"
#include "tools/serve/patch_window.h"
#include "tools/serve/session_log.h"

namespace {

using zelfuzz::require;
namespace serve = zel::tools::serve;

constexpr int kReadBoundMs = 1000;
constexpr int kQuietMs = 200;

// A server for the meter and one for the patch window, made once.
struct Served {
  serve::EventHub hub{64, 8};
  serve::ControlBox controls{32};
  serve::SessionLog log{16};
  serve::PatchGate gate;
  serve::MeterServer meter{hub, controls, log};
  serve::EventHub patchHub{64, 8};
  serve::MeterServer patches{patchHub, controls, log, &gate};

  Served() {
    require(static_cast<bool>(log.open()));
    require(static_cast<bool>(meter.bind(0)) && static_cast<bool>(patches.bind(0)));
    meter.start();
    patches.start();
    gate.expect(0);
  }
};

Served& served() {
  static Served* instance = new Served;
  return *instance;
}

std::string tokenOf(const serve::MeterServer& server) {
  const std::string address = server.address();
  return address.substr(address.find("token=") + 6);
}

void replaceAll(std::string& text, std::string_view from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

bool writeAll(int fd, const std::string& bytes) {
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Every answer until the server closes, the stream stays quiet for a
// while, or the bound has passed.
std::string answers(int fd) {
  std::string received;
  const auto bound = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReadBoundMs);
  while (std::chrono::steady_clock::now() < bound) {
    pollfd entry{fd, POLLIN, 0};
    if (poll(&entry, 1, kQuietMs) <= 0) break;
    char chunk[4096];
    const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) break;
    received.append(chunk, static_cast<size_t>(n));
  }
  return received;
}

// The status of each answer's status line.
void checkAnswers(const std::string& received, bool withToken, const std::string& token) {
  require(withToken || received.find(token) == std::string::npos);
  for (size_t at = received.find("HTTP/1.1 "); at != std::string::npos; at = received.find("HTTP/1.1 ", at + 1)) {
    // Only a status line starts a line; an event's data may hold the text.
    if (at != 0 && received[at - 1] != '\n') continue;
    if (at + 12 > received.size()) break;
    const char first = received[at + 9];
    require(first >= '1' && first <= '5');
    require(withToken || first != '2');
  }
  require(received.empty() || received.rfind("HTTP/1.1 ", 0) == 0);
}

}  // namespace

// The first byte picks the server (bit 0: the patch window) and whether
// the input goes in two writes (bit 1, split at the second byte's share).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  Served& all = served();
  serve::MeterServer& server = (data[0] & 1) != 0 ? all.patches : all.meter;
  const std::string token = tokenOf(server);
  std::string input(reinterpret_cast<const char*>(data + 2), size - 2);
  const bool withToken = input.find("@TOKEN@") != std::string::npos;
  replaceAll(input, "@PORT@", std::to_string(server.port()));
  replaceAll(input, "@TOKEN@", token);

  int ends[2];
  require(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0);
  if (!server.adopt(ends[1])) {
    close(ends[0]);
    return 0;
  }
  const size_t split = (data[0] & 2) != 0 ? input.size() * data[1] / 256 : input.size();
  if (writeAll(ends[0], input.substr(0, split)) && split < input.size()) {
    (void)writeAll(ends[0], input.substr(split));
  }
  shutdown(ends[0], SHUT_WR);
  checkAnswers(answers(ends[0]), withToken, token);
  close(ends[0]);
  return 0;
}
