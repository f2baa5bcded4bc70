// zel-read serve's front door: one thread polls the listening sockets and
// every connection that waits for a request; a pool of workers answers
// the whole requests.
#include "tools/serve/http_front.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace zel::tools::serve {

namespace {

#ifdef _WIN32
constexpr SocketHandle kNoSocket = INVALID_SOCKET;
using PollEntry = WSAPOLLFD;
int pollSockets(PollEntry* entries, size_t count, int timeoutMs) {
  return WSAPoll(entries, static_cast<ULONG>(count), timeoutMs);
}
void closeSocket(SocketHandle socket) { closesocket(socket); }
bool wouldBlock() { return WSAGetLastError() == WSAEWOULDBLOCK; }
bool outOfDescriptors() { return WSAGetLastError() == WSAEMFILE || WSAGetLastError() == WSAENOBUFS; }
bool addressInUse() { return WSAGetLastError() == WSAEADDRINUSE; }
bool noIpv6() { return WSAGetLastError() == WSAEAFNOSUPPORT || WSAGetLastError() == WSAEADDRNOTAVAIL; }
void makeNonBlocking(SocketHandle socket) {
  u_long on = 1;
  ioctlsocket(socket, FIONBIO, &on);
}
constexpr int kSendFlags = 0;
#else
constexpr SocketHandle kNoSocket = -1;
using PollEntry = pollfd;
int pollSockets(PollEntry* entries, size_t count, int timeoutMs) {
  return ::poll(entries, static_cast<nfds_t>(count), timeoutMs);
}
void closeSocket(SocketHandle socket) { ::close(socket); }
bool wouldBlock() { return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR; }
bool outOfDescriptors() { return errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM; }
bool addressInUse() { return errno == EADDRINUSE; }
bool noIpv6() { return errno == EAFNOSUPPORT || errno == EADDRNOTAVAIL; }
void makeNonBlocking(SocketHandle socket) {
  const int flags = fcntl(socket, F_GETFL, 0);
  fcntl(socket, F_SETFL, flags | O_NONBLOCK);
}
constexpr int kSendFlags = MSG_NOSIGNAL;
#endif

using Clock = std::chrono::steady_clock;

constexpr size_t kHardConnectionCap = 256;
constexpr size_t kFileLimitShare = 4;
constexpr int kListenBacklog = 128;
// Accepted at most per listener and round, so that a flood of new
// connections cannot keep the others' bytes from being read.
constexpr int kAcceptsPerRound = 64;
// After the system ran out of descriptors, the listeners rest this long.
constexpr int64_t kOutOfDescriptorsRestMs = 100;
// Tries at a port free on both loopback addresses, when any port will do.
constexpr int kFreePortTries = 16;
constexpr size_t kReadChunk = 4096;

constexpr std::string_view kHeadEnd = "\r\n\r\n";

bool sameNameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The body's length from the headers (the lines after the request line),
// or the reason there is none to go by.
HeadVerdict bodyLength(std::string_view headers, const FrontLimits& limits) {
  std::optional<size_t> length;
  size_t start = 0;
  while (start < headers.size()) {
    size_t end = headers.find("\r\n", start);
    if (end == std::string_view::npos) end = headers.size();
    const std::string_view line = headers.substr(start, end - start);
    start = end + 2;
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view name = trimmed(line.substr(0, colon));
    const std::string_view value = trimmed(line.substr(colon + 1));
    if (sameNameIgnoringCase(name, "transfer-encoding")) return {HeadState::Unsupported, 0};
    if (!sameNameIgnoringCase(name, "content-length")) continue;
    if (value.empty() || value.find_first_not_of("0123456789") != std::string_view::npos) {
      return {HeadState::BadLength, 0};
    }
    size_t number = 0;
    for (const char digit : value) {
      number = number * 10 + static_cast<size_t>(digit - '0');
      if (number > limits.maxBodyBytes) return {HeadState::BodyTooLarge, 0};
    }
    if (length && *length != number) return {HeadState::BadLength, 0};
    length = number;
  }
  return {HeadState::Complete, length.value_or(0)};
}

const char* refusalText(HeadState state) {
  switch (state) {
    case HeadState::TooLarge:
      return "HTTP/1.1 431 Request Header Fields Too Large\r\n";
    case HeadState::BodyTooLarge:
      return "HTTP/1.1 413 Payload Too Large\r\n";
    case HeadState::BadLength:
      return "HTTP/1.1 400 Bad Request\r\n";
    case HeadState::Unsupported:
      return "HTTP/1.1 501 Not Implemented\r\n";
    case HeadState::Incomplete:
    case HeadState::Complete:
      break;
  }
  return nullptr;
}

// A refusal sent as far as the socket takes it at once; the connection
// is closed after it whatever the client does.
void sendRefusal(SocketHandle socket, HeadState state) {
  const char* line = refusalText(state);
  if (line == nullptr) return;
  const std::string text = std::string(line) +
                           "Content-Length: 0\r\nConnection: close\r\nX-Content-Type-Options: nosniff\r\n"
                           "Cache-Control: no-store\r\n\r\n";
  (void)::send(socket, text.data(), static_cast<int>(text.size()), kSendFlags);
}

// The listening sockets' making, apart from the loop.
SocketHandle listenOn(int family, uint16_t port, int sendBufferBytes, bool& inUse, bool& unavailable) {
  inUse = false;
  unavailable = false;
#ifdef _WIN32
  const SocketHandle socket = ::socket(family, SOCK_STREAM, IPPROTO_TCP);
#else
  const SocketHandle socket = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
#endif
  if (socket == kNoSocket) {
    unavailable = noIpv6();
    return kNoSocket;
  }
  const int on = 1;
#ifdef _WIN32
  // The port is ours alone: no other program may bind it beside us.
  setsockopt(socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on);
#else
  // A restart may take the port of connections still closing, but never
  // share it with another listener (no SO_REUSEPORT).
  setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
#endif
  // Set on the listening socket, which the connections inherit it from.
  if (sendBufferBytes > 0) {
    setsockopt(socket, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&sendBufferBytes), sizeof sendBufferBytes);
  }
  int bound = -1;
  if (family == AF_INET6) {
    setsockopt(socket, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&on), sizeof on);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(port);
    address.sin6_addr = in6addr_loopback;
    bound = ::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } else {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bound = ::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  }
  if (bound != 0 || ::listen(socket, kListenBacklog) != 0) {
    inUse = addressInUse();
    unavailable = noIpv6();
    closeSocket(socket);
    return kNoSocket;
  }
  makeNonBlocking(socket);
  return socket;
}

uint16_t boundPort(SocketHandle socket) {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  if (getsockname(socket, reinterpret_cast<sockaddr*>(&address), &size) != 0) return 0;
  return ntohs(address.sin_port);
}

}  // namespace

bool writableWithin(SocketHandle socket, int timeoutMs) {
  PollEntry entry{};
  entry.fd = socket;
  entry.events = POLLOUT;
  while (true) {
    const int ready = pollSockets(&entry, 1, timeoutMs);
    if (ready < 0 && wouldBlock()) continue;
    return ready > 0 && (entry.revents & POLLOUT) != 0;
  }
}

long sendWithin(SocketHandle socket, const char* data, size_t size, int timeoutMs) {
  if (size == 0) return 0;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (true) {
    const auto sent = ::send(socket, data, static_cast<int>(std::min<size_t>(size, 1 << 20)), kSendFlags);
    if (sent > 0) return static_cast<long>(sent);
    if (sent < 0 && !wouldBlock()) return -1;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0 || !writableWithin(socket, static_cast<int>(left))) return -1;
  }
}

size_t connectionCap(uint64_t fileLimit) {
  return static_cast<size_t>(
      std::min<uint64_t>(kHardConnectionCap, std::max<uint64_t>(fileLimit / kFileLimitShare, 1)));
}

HeadVerdict judgeHead(std::string_view buffered, const FrontLimits& limits) {
  const std::string_view window = buffered.substr(0, std::min(buffered.size(), limits.maxHeadBytes));
  const size_t end = window.find(kHeadEnd);
  const std::string_view head = end == std::string_view::npos ? window : window.substr(0, end + kHeadEnd.size());
  // The request line and the blank line besides the headers.
  const size_t lines = static_cast<size_t>(std::count(head.begin(), head.end(), '\n'));
  if (lines > limits.maxHeaderLines + 2) return {HeadState::TooLarge, 0};
  if (end == std::string_view::npos) {
    return {buffered.size() >= limits.maxHeadBytes ? HeadState::TooLarge : HeadState::Incomplete, 0};
  }
  const size_t firstLineEnd = head.find("\r\n");
  HeadVerdict verdict = bodyLength(head.substr(firstLineEnd + 2, end - firstLineEnd), limits);
  if (verdict.state != HeadState::Complete) return verdict;
  verdict.messageBytes += head.size();
  if (buffered.size() < verdict.messageBytes) return {HeadState::Incomplete, 0};
  return verdict;
}

class HttpFront::Core {
  struct Connection {
    SocketHandle socket = kNoSocket;
    std::string buffered;
    Clock::time_point deadline;
    size_t served = 0;
  };

 public:
  Core(const FrontLimits& limits, Serve serve) : limits_(limits), serve_(std::move(serve)) {
#ifdef _WIN32
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
#endif
  }

  ~Core() {
    stop();
    for (const SocketHandle socket : {listen4_, listen6_, wakeSocket_}) {
      if (socket != kNoSocket) closeSocket(socket);
    }
#ifdef _WIN32
    WSACleanup();
#endif
  }

  Outcome<void> bind(uint16_t port) {
    std::string error;
    for (int attempt = 0; attempt < (port == 0 ? kFreePortTries : 1); ++attempt) {
      bool inUse = false;
      bool unavailable = false;
      listen4_ = listenOn(AF_INET, port, limits_.sendBufferBytes, inUse, unavailable);
      if (listen4_ == kNoSocket) {
        return failure<void>(inUse ? "127.0.0.1:" + std::to_string(port) + " is in use" : "cannot listen on 127.0.0.1");
      }
      port_ = boundPort(listen4_);
      listen6_ = listenOn(AF_INET6, port_, limits_.sendBufferBytes, inUse, unavailable);
      if (listen6_ != kNoSocket || (unavailable && !inUse)) return makeWaker();
      closeSocket(listen4_);
      listen4_ = kNoSocket;
      error =
          "[::1]:" + std::to_string(port_) + " is taken by another program; a browser told localhost could reach it";
    }
    return failure<void>(error);
  }

  uint16_t port() const { return port_; }
  SocketHandle listener() const { return listen4_; }

  void start() {
    for (size_t i = 0; i < limits_.workers; ++i) workers_.emplace_back([this] { work(); });
    poller_ = std::thread([this] { poll(); });
  }

  void stop() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_) return;
      stopping_ = true;
    }
    ready_.notify_all();
    wake();
    if (poller_.joinable()) poller_.join();
    for (std::thread& worker : workers_) worker.join();
    workers_.clear();
    const std::lock_guard<std::mutex> lock(mutex_);
    for (Connection& connection : returned_) closeSocket(connection.socket);
    for (Connection& connection : queued_) closeSocket(connection.socket);
    for (const SocketHandle socket : adopted_) closeSocket(socket);
    returned_.clear();
    queued_.clear();
    adopted_.clear();
  }

  bool adopt(SocketHandle socket) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (!stopping_) {
        adopted_.push_back(socket);
        socket = kNoSocket;
      }
    }
    if (socket != kNoSocket) {
      closeSocket(socket);
      return false;
    }
    wake();
    return true;
  }

 private:
  // A datagram socket that the loop polls and the others send a byte to,
  // to wake it: the same on every system.
  Outcome<void> makeWaker() {
    wakeSocket_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (wakeSocket_ == kNoSocket || ::bind(wakeSocket_, reinterpret_cast<const sockaddr*>(&address), size) != 0 ||
        getsockname(wakeSocket_, reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
        ::connect(wakeSocket_, reinterpret_cast<const sockaddr*>(&address), size) != 0) {
      return failure<void>("cannot make the server's wake-up socket");
    }
    makeNonBlocking(wakeSocket_);
    return success();
  }

  void wake() {
    if (wakeSocket_ == kNoSocket) return;
    const char byte = 0;
    (void)::send(wakeSocket_, &byte, 1, 0);
  }

  void drainWaker() {
    char bytes[64];
    while (::recv(wakeSocket_, bytes, sizeof bytes, 0) > 0) {
    }
  }

  // Gives up a connection of the loop's own.
  void drop(std::map<uint64_t, Connection>::iterator at) {
    closeSocket(at->second.socket);
    waiting_.erase(at);
    const std::lock_guard<std::mutex> lock(mutex_);
    --open_;
  }

  // Makes room for one more: the connection that has waited longest for
  // its request goes. False when every connection is being answered.
  bool makeRoom() {
    if (waiting_.empty()) return false;
    drop(waiting_.begin());
    return true;
  }

  void wait(Connection connection) { waiting_.emplace(nextSerial_++, std::move(connection)); }

  void startWaiting(Connection connection) {
    connection.deadline = Clock::now() + std::chrono::milliseconds(limits_.requestDeadlineMs);
    wait(std::move(connection));
  }

  void acceptFrom(SocketHandle listener, Clock::time_point now) {
    for (int i = 0; i < kAcceptsPerRound; ++i) {
#if defined(_WIN32)
      const SocketHandle socket = ::accept(listener, nullptr, nullptr);
#else
      const SocketHandle socket = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
#endif
      if (socket == kNoSocket) {
        if (!wouldBlock() && outOfDescriptors()) {
          makeRoom();
          restUntil_ = now + std::chrono::milliseconds(kOutOfDescriptorsRestMs);
        }
        return;
      }
      admit(socket);
    }
  }

  // A new connection, within the cap: at the cap the connection that has
  // waited longest for its request makes room, and when every one is
  // being answered the new one is closed.
  void admit(SocketHandle socket) {
    bool room = false;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      room = open_ < limits_.maxConnections;
    }
    if (!room && !makeRoom()) {
      closeSocket(socket);
      return;
    }
    makeNonBlocking(socket);
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      ++open_;
    }
    Connection connection;
    connection.socket = socket;
    startWaiting(std::move(connection));
  }

  // What its bytes so far make of a waiting connection: more to wait for,
  // a request for a worker, or a refusal.
  void advance(std::map<uint64_t, Connection>::iterator at) {
    const HeadVerdict verdict = judgeHead(at->second.buffered, limits_);
    if (verdict.state == HeadState::Incomplete) return;
    if (verdict.state != HeadState::Complete) {
      sendRefusal(at->second.socket, verdict.state);
      drop(at);
      return;
    }
    Connection connection = std::move(at->second);
    waiting_.erase(at);
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      queued_.push_back(std::move(connection));
    }
    ready_.notify_one();
  }

  // Reads what came; false when the connection was given up.
  bool readFrom(std::map<uint64_t, Connection>::iterator at) {
    Connection& connection = at->second;
    const size_t room = limits_.maxHeadBytes + limits_.maxBodyBytes -
                        std::min(connection.buffered.size(), limits_.maxHeadBytes + limits_.maxBodyBytes);
    char chunk[kReadChunk];
    const int wanted = static_cast<int>(std::min(room, sizeof chunk));
    if (wanted == 0) return true;
    const auto got = ::recv(connection.socket, chunk, wanted, 0);
    if (got < 0 && wouldBlock()) return true;
    if (got <= 0) {
      drop(at);
      return false;
    }
    connection.buffered.append(chunk, static_cast<size_t>(got));
    return true;
  }

  int pollTimeoutMs(Clock::time_point now) const {
    Clock::time_point soonest = now + std::chrono::milliseconds(limits_.requestDeadlineMs);
    for (const auto& entry : waiting_) soonest = std::min(soonest, entry.second.deadline);
    if (restUntil_ > now) soonest = std::min(soonest, restUntil_);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(soonest - now).count();
    return static_cast<int>(std::max<int64_t>(ms, 0) + 1);
  }

  void takeReturned() {
    std::vector<Connection> returned;
    std::vector<SocketHandle> adopted;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      returned.swap(returned_);
      adopted.swap(adopted_);
    }
    for (const SocketHandle socket : adopted) admit(socket);
    for (Connection& connection : returned) {
      const uint64_t serial = nextSerial_;
      startWaiting(std::move(connection));
      advance(waiting_.find(serial));
    }
  }

  void poll() {
    std::vector<PollEntry> entries;
    std::vector<uint64_t> serials;
    while (true) {
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) break;
      }
      takeReturned();
      const Clock::time_point now = Clock::now();
      for (auto at = waiting_.begin(); at != waiting_.end();) {
        auto next = std::next(at);
        if (at->second.deadline <= now) drop(at);
        at = next;
      }
      entries.clear();
      serials.clear();
      const auto add = [&entries](SocketHandle socket) {
        PollEntry entry{};
        entry.fd = socket;
        entry.events = POLLIN;
        entries.push_back(entry);
      };
      add(wakeSocket_);
      const bool resting = restUntil_ > now;
      for (const SocketHandle listener : {listen4_, listen6_}) {
        if (listener != kNoSocket && !resting) add(listener);
      }
      const size_t firstConnection = entries.size();
      for (const auto& entry : waiting_) {
        add(entry.second.socket);
        serials.push_back(entry.first);
      }
      if (pollSockets(entries.data(), entries.size(), pollTimeoutMs(now)) < 0) continue;
      if (entries[0].revents != 0) drainWaker();
      for (size_t i = firstConnection; i < entries.size(); ++i) {
        if (entries[i].revents == 0) continue;
        const auto at = waiting_.find(serials[i - firstConnection]);
        if (at != waiting_.end() && readFrom(at)) advance(at);
      }
      for (size_t i = 1; i < firstConnection; ++i) {
        if (entries[i].revents != 0) acceptFrom(entries[i].fd, Clock::now());
      }
    }
    for (auto& entry : waiting_) closeSocket(entry.second.socket);
    waiting_.clear();
  }

  void work() {
    while (true) {
      Connection connection;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait(lock, [this] { return stopping_ || !queued_.empty(); });
        if (stopping_) return;
        connection = std::move(queued_.front());
        queued_.pop_front();
      }
      answer(std::move(connection));
    }
  }

  // Answers the request at the connection's start and hands it back to
  // the loop for the next, or closes it.
  void answer(Connection connection) {
    const HeadVerdict verdict = judgeHead(connection.buffered, limits_);
    const bool last = ++connection.served >= kRequestsPerConnection;
    const bool keep =
        serve_(connection.socket, std::string_view(connection.buffered).substr(0, verdict.messageBytes), last) && !last;
    connection.buffered.erase(0, verdict.messageBytes);
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (keep && !stopping_) {
        returned_.push_back(std::move(connection));
      } else {
        closeSocket(connection.socket);
        --open_;
      }
    }
    if (keep) wake();
  }

  static constexpr size_t kRequestsPerConnection = 100;

  const FrontLimits limits_;
  const Serve serve_;
  uint16_t port_ = 0;
  SocketHandle listen4_ = kNoSocket;
  SocketHandle listen6_ = kNoSocket;
  SocketHandle wakeSocket_ = kNoSocket;
  std::thread poller_;
  std::vector<std::thread> workers_;

  // The loop's own: the connections waiting for a request, oldest first.
  std::map<uint64_t, Connection> waiting_;
  uint64_t nextSerial_ = 0;
  Clock::time_point restUntil_;

  // Shared with the workers.
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Connection> queued_;
  std::vector<Connection> returned_;
  std::vector<SocketHandle> adopted_;
  size_t open_ = 0;
  bool stopping_ = false;
};

HttpFront::HttpFront(const FrontLimits& limits, Serve serve)
    : core_(std::make_unique<Core>(limits, std::move(serve))) {}

HttpFront::~HttpFront() = default;

Outcome<void> HttpFront::bind(uint16_t port) { return core_->bind(port); }
uint16_t HttpFront::port() const { return core_->port(); }
SocketHandle HttpFront::listener() const { return core_->listener(); }
void HttpFront::start() { core_->start(); }
void HttpFront::stop() { core_->stop(); }
bool HttpFront::adopt(SocketHandle socket) { return core_->adopt(socket); }

}  // namespace zel::tools::serve
