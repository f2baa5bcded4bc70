// Who may talk to zel-read serve: the checks every request passes before
// it is routed (the token, the Host header against DNS rebinding, the
// Origin of a request that changes something, and the size of a body), as
// plain functions of the request's facts so that they can be tested
// without a server.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zel::tools::serve {

// Bytes of a request body the server accepts: the controls send a few words.
constexpr size_t kMaxBodyBytes = 1024;

// What the checks look at, as the request carried it.
struct RequestFacts {
  std::string_view method;  // "GET", "POST", ...
  bool hasToken = false;    // a token parameter was present
  std::string_view token;
  bool hasHost = false;
  std::string_view host;
  bool hasOrigin = false;
  std::string_view origin;
  size_t bodyBytes = 0;
};

struct Verdict {
  int status;          // 0 when the request may go on, else the HTTP status to refuse it with
  const char* reason;  // why it was refused, for the response body; nullptr when it may go on
};

// The request checked against the server's `port` and `token`.
Verdict checkRequest(const RequestFacts& request, uint16_t port, std::string_view token);

// Whether `host` (a Host header) names this server on the loopback
// interface: 127.0.0.1:PORT or localhost:PORT.
bool isLoopbackHost(std::string_view host, uint16_t port);

// Whether `origin` is this server's own: http://127.0.0.1:PORT or
// http://localhost:PORT.
bool isOwnOrigin(std::string_view origin, uint16_t port);

// Equal texts, compared in a time that does not depend on where they first
// differ, so that the token cannot be guessed a character at a time.
bool sameSecret(std::string_view given, std::string_view expected);

// 32 hexadecimal digits from the system's random source.
std::string newToken();

}  // namespace zel::tools::serve
