// The show command's words: split at spaces only, and each carried on a
// Windows command line so that the C runtime's parser gives it back
// unchanged (its rules: backslashes are literal unless a quote follows
// them; 2n backslashes and a quote are n backslashes and the quote's
// meaning; 2n + 1 and a quote are n backslashes and a literal quote).
#include "tools/cli/show_command.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using zel::tools::quotedForCommandLine;
using zel::tools::showCommandWords;

TEST(ShowCommandWords, SplitAtSpacesOnlyWithNoQuotingOrShell) {
  EXPECT_EQ(showCommandWords("zel-emulate show"), (std::vector<std::string>{"zel-emulate", "show"}));
  EXPECT_EQ(showCommandWords("  show   --x  "), (std::vector<std::string>{"show", "--x"}));
  EXPECT_EQ(showCommandWords("a\"b 'c d' $(x);y"), (std::vector<std::string>{"a\"b", "'c", "d'", "$(x);y"}));
  EXPECT_TRUE(showCommandWords("").empty());
}

struct Quoting {
  const char* word;
  const char* quoted;
};

TEST(QuotedForCommandLine, GivesEachWordBackThroughTheParsersRules) {
  const Quoting cases[] = {
      {"show", "show"},
      {"0.5", "0.5"},
      {"C:\\Program Files\\show.exe", "\"C:\\Program Files\\show.exe\""},
      // Backslashes before no quote stay as they are, quoted or not.
      {"C:\\folder\\", "C:\\folder\\"},
      {"", "\"\""},
      {"a\"b", "\"a\\\"b\""},
      {"a\\\"b", "\"a\\\\\\\"b\""},
      // Before the closing quote they are doubled.
      {"tab\there\\", "\"tab\there\\\\\""},
      // UTF-8 passes through byte for byte.
      {"\xe8\xa1\xa8\xe7\xa4\xba", "\xe8\xa1\xa8\xe7\xa4\xba"},
  };
  for (const Quoting& c : cases) EXPECT_EQ(quotedForCommandLine(c.word), c.quoted) << "word: " << c.word;
}

}  // namespace
