// The requests zel-read serve refuses and lets through, as a table, and the
// token's comparison and making.
#include "tools/serve/request_checks.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

namespace zel::tools::serve {
namespace {

// The table spells this port out in its Host and Origin texts, so changing it here means changing
// them too.
constexpr uint16_t kPort = 8123;
// Has the form newToken() gives: 32 lower-case hexadecimal digits. The wrong tokens in the table
// are this one, shortened, lengthened or with another last digit.
constexpr const char* kToken = "0123456789abcdef0123456789abcdef";

// One request and the status expected for it. A nullptr means the request did not carry the item
// at all, which is a different case from carrying an empty text.
struct Case {
  const char* what;
  const char* method;
  const char* token;   // nullptr: none given
  const char* host;    // nullptr: none given
  const char* origin;  // nullptr: none given
  size_t bodyBytes;
  int status;  // 0: let through
};

const Case kCases[] = {
    {"a page with everything right", "GET", kToken, "127.0.0.1:8123", nullptr, 0, 0},
    {"localhost names the same server", "GET", kToken, "localhost:8123", nullptr, 0, 0},
    {"a page's own Origin on a GET", "GET", kToken, "127.0.0.1:8123", "http://127.0.0.1:8123", 0, 0},
    {"a control from the page", "POST", kToken, "127.0.0.1:8123", "http://localhost:8123", 40, 0},
    {"a control at the size limit", "POST", kToken, "127.0.0.1:8123", "http://127.0.0.1:8123", kMaxBodyBytes, 0},
    {"no token", "GET", nullptr, "127.0.0.1:8123", nullptr, 0, 403},
    {"an empty token", "GET", "", "127.0.0.1:8123", nullptr, 0, 403},
    {"a token one digit short", "GET", "0123456789abcdef0123456789abcde", "127.0.0.1:8123", nullptr, 0, 403},
    {"a token one digit long", "GET", "0123456789abcdef0123456789abcdef0", "127.0.0.1:8123", nullptr, 0, 403},
    {"a token with its last digit off", "GET", "0123456789abcdef0123456789abcdee", "127.0.0.1:8123", nullptr, 0, 403},
    {"no Host", "GET", kToken, nullptr, nullptr, 0, 403},
    {"a rebinding name in the Host", "GET", kToken, "evil.example:8123", nullptr, 0, 403},
    {"the Host without its port", "GET", kToken, "127.0.0.1", nullptr, 0, 403},
    {"another port in the Host", "GET", kToken, "127.0.0.1:8124", nullptr, 0, 403},
    {"a longer port in the Host", "GET", kToken, "127.0.0.1:81234", nullptr, 0, 403},
    {"another loopback address", "GET", kToken, "127.0.0.2:8123", nullptr, 0, 403},
    {"a Host in upper case letters", "GET", kToken, "LOCALHOST:8123", nullptr, 0, 403},
    {"a Host with a suffix", "GET", kToken, "localhost:8123.evil.example", nullptr, 0, 403},
    {"a foreign Origin on a GET", "GET", kToken, "127.0.0.1:8123", "http://evil.example", 0, 403},
    {"a control without Origin", "POST", kToken, "127.0.0.1:8123", nullptr, 10, 403},
    {"a control from a foreign Origin", "POST", kToken, "127.0.0.1:8123", "http://evil.example:8123", 10, 403},
    {"a control from another port", "POST", kToken, "127.0.0.1:8123", "http://127.0.0.1:8124", 10, 403},
    {"a control from https", "POST", kToken, "127.0.0.1:8123", "https://127.0.0.1:8123", 10, 403},
    {"an opaque Origin", "POST", kToken, "127.0.0.1:8123", "null", 10, 403},
    {"a DELETE without Origin", "DELETE", kToken, "127.0.0.1:8123", nullptr, 0, 403},
    {"a body over the limit", "POST", kToken, "127.0.0.1:8123", "http://127.0.0.1:8123", kMaxBodyBytes + 1, 413},
    // The Host is checked first: a rebound page learns nothing of its token.
    {"a foreign Host with no token", "GET", nullptr, "evil.example:8123", nullptr, 0, 403},
};

class RequestChecks : public ::testing::TestWithParam<Case> {};

TEST_P(RequestChecks, RefuseOrLetThrough) {
  const Case& c = GetParam();
  RequestFacts facts;
  facts.method = c.method;
  facts.hasToken = c.token != nullptr;
  // A string_view must not be built from nullptr, so an absent item becomes an empty text and its
  // flag alone tells the two apart. The same goes for Host and Origin below.
  facts.token = c.token != nullptr ? c.token : "";
  facts.hasHost = c.host != nullptr;
  facts.host = c.host != nullptr ? c.host : "";
  facts.hasOrigin = c.origin != nullptr;
  facts.origin = c.origin != nullptr ? c.origin : "";
  facts.bodyBytes = c.bodyBytes;
  const Verdict verdict = checkRequest(facts, kPort, kToken);
  EXPECT_EQ(verdict.status, c.status) << c.what;
  // A reason must be given exactly when the request is refused, since callers may use it as the
  // response body.
  EXPECT_EQ(verdict.reason == nullptr, c.status == 0) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Table, RequestChecks, ::testing::ValuesIn(kCases), [](const auto& info) {
  std::string name;
  for (const char ch : std::string(info.param.what)) {
    if (std::isalnum(static_cast<unsigned char>(ch))) {
      name += ch;
    } else if (!name.empty() && name.back() != '_') {
      name += '_';
    }
  }
  return name;
});

// The request has no token either, so both checks would answer 403; only the reason shows which
// one came first.
TEST(RequestChecks, TheHostIsJudgedBeforeTheToken) {
  RequestFacts facts;
  facts.method = "GET";
  facts.hasHost = true;
  facts.host = "evil.example:8123";
  EXPECT_STREQ(checkRequest(facts, kPort, kToken).reason, "foreign Host");
}

Verdict checkedWith(const std::string& token, const char* method, const char* origin) {
  RequestFacts facts;
  facts.method = method;
  facts.hasToken = true;
  facts.token = token;
  facts.hasHost = true;
  facts.host = "127.0.0.1:8123";
  facts.hasOrigin = origin != nullptr;
  facts.origin = origin != nullptr ? origin : "";
  return checkRequest(facts, kPort, kToken);
}

// A comparison that skipped any one digit would let a token off in that
// digit through.
TEST(RequestChecks, EveryDigitOfTheTokenCounts) {
  const std::string token = kToken;
  ASSERT_EQ(checkedWith(token, "GET", nullptr).status, 0);
  for (size_t at = 0; at < token.size(); ++at) {
    for (const char other : {'0', 'f', 'g', '\0'}) {
      if (token[at] == other) continue;
      std::string wrong = token;
      wrong[at] = other;
      EXPECT_EQ(checkedWith(wrong, "GET", nullptr).status, 403) << "digit " << at << " made " << other;
    }
    // One digit left out, wherever it is.
    std::string shorter = token;
    shorter.erase(at, 1);
    EXPECT_EQ(checkedWith(shorter, "GET", nullptr).status, 403) << "digit " << at << " left out";
  }
}

// The Origin's scheme is http and nothing else, on a page's request and
// on a control alike: the host and port alone are not enough.
TEST(RequestChecks, AnOriginOfAnotherSchemeIsForeign) {
  const char* const origins[] = {"file://127.0.0.1:8123",
                                 "https://127.0.0.1:8123",
                                 "ws://127.0.0.1:8123",
                                 "chrome-extension://127.0.0.1:8123",
                                 "ftp://localhost:8123",
                                 "HTTP://127.0.0.1:8123",
                                 "http:/127.0.0.1:8123",
                                 "//127.0.0.1:8123",
                                 "127.0.0.1:8123",
                                 "http//127.0.0.1:8123",
                                 "xhttp://127.0.0.1:8123",
                                 "http://127.0.0.1:8123/",
                                 "null",
                                 "",
                                 "http://user@127.0.0.1:8123"};
  for (const char* origin : origins) {
    for (const char* method : {"GET", "POST"}) {
      const Verdict verdict = checkedWith(kToken, method, origin);
      EXPECT_EQ(verdict.status, 403) << method << " from " << origin;
      EXPECT_STREQ(verdict.reason, "foreign Origin") << method << " from " << origin;
    }
  }
  EXPECT_EQ(checkedWith(kToken, "POST", "http://127.0.0.1:8123").status, 0);
  EXPECT_EQ(checkedWith(kToken, "POST", "http://localhost:8123").status, 0);
}

TEST(SameSecret, EqualOnlyForTheSameText) {
  EXPECT_TRUE(sameSecret("abc", "abc"));
  EXPECT_FALSE(sameSecret("abd", "abc"));
  EXPECT_FALSE(sameSecret("ab", "abc"));
  EXPECT_FALSE(sameSecret("abcd", "abc"));
  EXPECT_FALSE(sameSecret("", "abc"));
  // The prefix of a longer text must not pass for it.
  EXPECT_FALSE(sameSecret(std::string("abc\0", 4), "abc"));
  // Nor a text that differs in its first character only.
  EXPECT_FALSE(sameSecret("xbc", "abc"));
}

// Each call opens its own random_device, so a source that began the same sequence anew would give
// equal tokens here. With 128 random bits, a repeat among a hundred tokens is too unlikely to make
// the test fail by chance.
TEST(NewToken, ThirtyTwoHexDigitsAndNeverTheSame) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    const std::string token = newToken();
    ASSERT_EQ(token.size(), 32u);
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
    seen.insert(token);
  }
  // The set keeps equal tokens once, so any repeat leaves it smaller than 100.
  EXPECT_EQ(seen.size(), 100u);
}

}  // namespace
}  // namespace zel::tools::serve
