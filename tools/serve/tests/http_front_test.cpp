// serve's front: where a request ends in the bytes of a connection, which
// heads it refuses, its cap on connections, and a connection served over
// a socket pair (whole requests only, one at a time, in order).
#include "tools/serve/http_front.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace zel::tools::serve {
namespace {

struct HeadCase {
  const char* what;
  std::string bytes;
  HeadState state;
  size_t messageBytes;  // when Complete
};

FrontLimits smallLimits() {
  FrontLimits limits;
  limits.maxHeadBytes = 256;
  limits.maxHeaderLines = 4;
  limits.maxBodyBytes = 16;
  return limits;
}

const std::string kGet = "GET / HTTP/1.1\r\nHost: 127.0.0.1:1\r\n\r\n";

std::vector<HeadCase> headCases() {
  return {
      {"nothing yet", "", HeadState::Incomplete, 0},
      {"a head not ended", "GET / HTTP/1.1\r\nHost: a\r\n", HeadState::Incomplete, 0},
      {"a whole GET", kGet, HeadState::Complete, kGet.size()},
      {"a GET and the start of the next", kGet + "GET /x", HeadState::Complete, kGet.size()},
      {"a POST with its body", "POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello", HeadState::Complete, 43},
      {"a POST with the body's end to come", "POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\nhel", HeadState::Incomplete,
       0},
      {"the length's name in any case, with spaces", "POST / HTTP/1.1\r\ncOnTeNt-LeNgTh:  3 \r\n\r\nabc",
       HeadState::Complete, 43},
      {"the same length twice", "POST / HTTP/1.1\r\nContent-Length: 2\r\nContent-Length: 2\r\n\r\nab",
       HeadState::Complete, 59},
      {"two lengths that differ", "POST / HTTP/1.1\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nabc",
       HeadState::BadLength, 0},
      {"a length that is no number", "POST / HTTP/1.1\r\nContent-Length: 1e3\r\n\r\n", HeadState::BadLength, 0},
      {"a negative length", "POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", HeadState::BadLength, 0},
      {"an empty length", "POST / HTTP/1.1\r\nContent-Length:\r\n\r\n", HeadState::BadLength, 0},
      {"a body past the limit", "POST / HTTP/1.1\r\nContent-Length: 17\r\n\r\n", HeadState::BodyTooLarge, 0},
      {"a length past any number", "POST / HTTP/1.1\r\nContent-Length: 99999999999999999999999999\r\n\r\n",
       HeadState::BodyTooLarge, 0},
      {"a body in chunks", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", HeadState::Unsupported, 0},
      {"the most header lines", "GET / HTTP/1.1\r\na: 1\r\nb: 2\r\nc: 3\r\nd: 4\r\n\r\n", HeadState::Complete, 42},
      {"one header line too many", "GET / HTTP/1.1\r\na: 1\r\nb: 2\r\nc: 3\r\nd: 4\r\ne: 5\r\n\r\n",
       HeadState::TooLarge, 0},
      {"too many lines before the head ends", "GET / HTTP/1.1\r\n" + std::string(10, '\n'), HeadState::TooLarge, 0},
      {"a head at the byte limit without its end", "GET /" + std::string(251, 'a'), HeadState::TooLarge, 0},
      {"one line past the byte limit", "GET /" + std::string(300, 'a') + "\r\n\r\n", HeadState::TooLarge, 0},
      {"a head's end past the byte limit", "GET /" + std::string(250, 'a') + "\r\n\r\n", HeadState::TooLarge, 0},
  };
}

TEST(JudgeHead, FindsTheRequestOrTheReasonToRefuseIt) {
  for (const HeadCase& c : headCases()) {
    const HeadVerdict verdict = judgeHead(c.bytes, smallLimits());
    EXPECT_EQ(verdict.state, c.state) << c.what;
    if (c.state == HeadState::Complete) {
      EXPECT_EQ(verdict.messageBytes, c.messageBytes) << c.what;
    }
  }
}

TEST(ConnectionCap, AQuarterOfTheFileLimitAndNeverMoreThan256) {
  const std::pair<uint64_t, size_t> cases[] = {{1024, 256}, {256, 64}, {4096, 256}, {1u << 20, 256}, {2, 1}, {0, 1}};
  for (const auto& [limit, cap] : cases) EXPECT_EQ(connectionCap(limit), cap) << limit;
}

#ifndef _WIN32

// The requests a front handed over, each answered with "done\n".
class Recorder {
 public:
  bool serve(SocketHandle socket, std::string_view message) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      messages_.emplace_back(message);
    }
    changed_.notify_all();
    return sendWithin(socket, "done\n", 5, 1000) == 5;
  }

  std::vector<std::string> waitFor(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(30), [&] { return messages_.size() >= count; });
    return messages_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> messages_;
};

class FrontOverSocketPair : public ::testing::Test {
 protected:
  void SetUp() override {
    FrontLimits limits = smallLimits();
    limits.workers = 2;
    front_ = std::make_unique<HttpFront>(limits, [this](SocketHandle socket, std::string_view message, bool) {
      return recorder_.serve(socket, message);
    });
    const Outcome<void> bound = front_->bind(0);
    ASSERT_TRUE(bound) << bound.error;
    front_->start();
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    client_ = ends[0];
    ASSERT_TRUE(front_->adopt(ends[1]));
  }
  void TearDown() override {
    front_->stop();
    close(client_);
  }

  void send(const std::string& bytes) {
    ASSERT_EQ(::send(client_, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
  }

  // What the front sent back until it closed the connection.
  std::string untilClosed() {
    std::string received;
    char chunk[512];
    for (ssize_t n; (n = recv(client_, chunk, sizeof chunk, 0)) > 0;) received.append(chunk, static_cast<size_t>(n));
    return received;
  }

  Recorder recorder_;
  std::unique_ptr<HttpFront> front_;
  int client_ = -1;
};

TEST_F(FrontOverSocketPair, PipelinedRequestsAreHandedOverWholeAndInOrder) {
  const std::string post = "POST /c HTTP/1.1\r\nContent-Length: 4\r\n\r\nab";
  send(kGet + post);
  // The body's end comes later: the worker sees the request only whole.
  send("cd" + kGet);
  const std::vector<std::string> messages = recorder_.waitFor(3);
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0], kGet);
  EXPECT_EQ(messages[1], post + "cd");
  EXPECT_EQ(messages[2], kGet);
}

TEST_F(FrontOverSocketPair, AHeadPastTheLimitsIsRefusedAndTheConnectionClosed) {
  send("GET /" + std::string(300, 'a'));
  const std::string answer = untilClosed();
  EXPECT_EQ(answer.rfind("HTTP/1.1 431 ", 0), 0u) << answer;
  EXPECT_TRUE(recorder_.waitFor(0).empty());
}

struct SocketPair {
  int client = -1;
  int server = -1;
  SocketPair() {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) == 0) {
      client = ends[0];
      server = ends[1];
    }
  }
  ~SocketPair() { close(client); }
  SocketPair(const SocketPair&) = delete;
  SocketPair& operator=(const SocketPair&) = delete;
};

// Whether the front closed the client's connection, waiting up to 30 s.
bool closedByTheFront(int client) {
  const timeval bound{30, 0};
  setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
  char byte = 0;
  return recv(client, &byte, 1, 0) == 0;
}

TEST(FrontCap, TheConnectionThatWaitedLongestMakesRoomForANewOne) {
  Recorder recorder;
  FrontLimits limits = smallLimits();
  limits.maxConnections = 2;
  limits.workers = 1;
  // Longer than the waits below: only the cap can close a connection here.
  limits.requestDeadlineMs = 60000;
  HttpFront front(limits, [&recorder](SocketHandle socket, std::string_view message, bool) {
    return recorder.serve(socket, message);
  });
  const Outcome<void> bound = front.bind(0);
  ASSERT_TRUE(bound) << bound.error;
  front.start();
  SocketPair oldest;
  SocketPair older;
  SocketPair newest;
  ASSERT_GE(newest.client, 0);
  for (const SocketPair* pair : {&oldest, &older, &newest}) ASSERT_TRUE(front.adopt(pair->server));
  ASSERT_EQ(::send(newest.client, kGet.data(), kGet.size(), 0), static_cast<ssize_t>(kGet.size()));
  EXPECT_EQ(recorder.waitFor(1).size(), 1u);
  EXPECT_TRUE(closedByTheFront(oldest.client));
  // The other one still waiting is kept, and served.
  ASSERT_EQ(::send(older.client, kGet.data(), kGet.size(), 0), static_cast<ssize_t>(kGet.size()));
  EXPECT_EQ(recorder.waitFor(2).size(), 2u);
  front.stop();
}

#endif

}  // namespace
}  // namespace zel::tools::serve
