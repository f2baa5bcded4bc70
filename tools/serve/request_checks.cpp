// The checks every request to zel-read serve passes before it is routed.
#include "tools/serve/request_checks.h"

#include <random>

// std::random_device must not be a fixed sequence. MinGW-w64's libstdc++
// draws it from RDSEED, RDRAND or rand_s (RtlGenRandom); one built without
// rand_s falls back, on a processor without RDRAND, to an mt19937 with a
// fixed seed, and so did every MinGW libstdc++ before GCC 9.2.
#if defined(__MINGW32__) && !defined(_GLIBCXX_USE_CRT_RAND_S)
#error "this MinGW's std::random_device may repeat itself; draw the token from BCryptGenRandom"
#endif

namespace zel::tools::serve {

namespace {

constexpr const char* kLoopbackNames[] = {"127.0.0.1", "localhost"};

// A GET or HEAD only reads; everything else changes the session's state.
bool changesState(std::string_view method) { return method != "GET" && method != "HEAD"; }

bool isNameWithPort(std::string_view text, std::string_view name, uint16_t port) {
  const std::string expected = std::string(name) + ":" + std::to_string(port);
  return text == expected;
}

}  // namespace

bool isLoopbackHost(std::string_view host, uint16_t port) {
  for (const char* name : kLoopbackNames) {
    if (isNameWithPort(host, name, port)) return true;
  }
  return false;
}

bool isOwnOrigin(std::string_view origin, uint16_t port) {
  constexpr std::string_view kScheme = "http://";
  if (origin.substr(0, kScheme.size()) != kScheme) return false;
  return isLoopbackHost(origin.substr(kScheme.size()), port);
}

bool sameSecret(std::string_view given, std::string_view expected) {
  unsigned difference = given.size() == expected.size() ? 0u : 1u;
  for (size_t i = 0; i < expected.size(); ++i) {
    const char g = i < given.size() ? given[i] : '\0';
    difference |= static_cast<unsigned>(static_cast<unsigned char>(g) ^ static_cast<unsigned char>(expected[i]));
  }
  return difference == 0;
}

Verdict checkRequest(const RequestFacts& request, uint16_t port, std::string_view token) {
  // The Host first: a page of another site that a rebinding DNS answer
  // points here must learn nothing, not even whether its token was right.
  if (!request.hasHost || !isLoopbackHost(request.host, port)) return {403, "foreign Host"};
  if (!request.hasToken || !sameSecret(request.token, token)) return {403, "no valid token"};
  if (request.hasOrigin && !isOwnOrigin(request.origin, port)) return {403, "foreign Origin"};
  if (changesState(request.method) && !request.hasOrigin) return {403, "no Origin"};
  if (request.bodyBytes > kMaxBodyBytes) return {413, "request too large"};
  return {0, nullptr};
}

std::string newToken() {
  std::random_device source;
  constexpr char kDigits[] = "0123456789abcdef";
  std::string token;
  for (int word = 0; word < 4; ++word) {
    uint32_t bits = static_cast<uint32_t>(source());
    for (int digit = 0; digit < 8; ++digit, bits >>= 4) token.push_back(kDigits[bits & 0xFu]);
  }
  return token;
}

}  // namespace zel::tools::serve
