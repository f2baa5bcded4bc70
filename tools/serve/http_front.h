// zel-read serve's front door: the listening sockets on both loopback
// addresses and every connection until a whole request has arrived. One
// thread waits on all of them at once, so an idle or slow connection holds
// no thread; a request's head and body must arrive within a deadline and
// within limits of lines and bytes, and the connections open at once are
// capped well below the process's file limit (the oldest still waiting for
// a request are dropped to make room), so that visitors can neither stall
// the page nor take the descriptors the instrument needs. Only a whole
// request reaches a worker thread, which answers it and hands the
// connection back to wait for the next one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "tools/common/outcome.h"

namespace zel::tools::serve {

#ifdef _WIN32
using SocketHandle = uintptr_t;  // SOCKET
#else
using SocketHandle = int;
#endif

struct FrontLimits {
  size_t maxConnections = 256;      // open at once, see connectionCap()
  size_t maxHeadBytes = 16 * 1024;  // request line, headers and the blank line
  size_t maxHeaderLines = 100;
  size_t maxBodyBytes = 1024;
  int64_t requestDeadlineMs = 5000;  // from the wait's start to the whole request
  size_t workers = 16;
  int sendBufferBytes = 0;  // the kernel's buffer for each connection's answers (0: the system's)
};

// Connections open at once for a process that may hold `fileLimit`
// descriptors: at most a quarter of them, and never more than 256.
size_t connectionCap(uint64_t fileLimit);

// How far a connection's bytes are from a request.
enum class HeadState {
  Incomplete,    // wait for more
  Complete,      // the first `messageBytes` are a request's head and body
  TooLarge,      // a head past the limits of bytes or lines
  BodyTooLarge,  // a Content-Length past the limit
  BadLength,     // a Content-Length that is no number, or two that differ
  Unsupported,   // a Transfer-Encoding: only bodies with a length are taken
};

struct HeadVerdict {
  HeadState state = HeadState::Incomplete;
  size_t messageBytes = 0;
};

HeadVerdict judgeHead(std::string_view buffered, const FrontLimits& limits);

// A write on a connection that the front handed over: waits up to
// `timeoutMs` for the socket to take anything, then sends what it takes;
// the bytes sent, or -1 when none could be (a client that does not read).
long sendWithin(SocketHandle socket, const char* data, size_t size, int timeoutMs);
// Whether the socket takes bytes within `timeoutMs`.
bool writableWithin(SocketHandle socket, int timeoutMs);

class HttpFront {
 public:
  // Answers one whole request (`message`, its head and body as sent) on
  // `socket`, from a worker thread; `last` asks it to close the connection
  // after. Returns whether the connection may carry another request.
  using Serve = std::function<bool(SocketHandle socket, std::string_view message, bool last)>;

  HttpFront(const FrontLimits& limits, Serve serve);
  ~HttpFront();
  HttpFront(const HttpFront&) = delete;
  HttpFront& operator=(const HttpFront&) = delete;

  // Listens on 127.0.0.1 and [::1] at `port`, the same on both (0: a
  // port free on both), so that no one else can take either name of the
  // loopback at it; or why it cannot. Where the system has no IPv6
  // loopback, 127.0.0.1 alone.
  Outcome<void> bind(uint16_t port);
  uint16_t port() const;
  // The IPv4 listening socket, once bound.
  SocketHandle listener() const;

  void start();
  // Closes every connection and joins the threads; a worker's answer in
  // progress ends at its next write.
  void stop();

  // A connected socket taken as if it had been accepted, within the cap
  // alike (the fuzz target and the tests hand it one end of a socket
  // pair); false once stopped.
  bool adopt(SocketHandle socket);

 private:
  class Core;
  std::unique_ptr<Core> core_;
};

}  // namespace zel::tools::serve
