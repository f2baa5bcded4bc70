// The show command's words: split at spaces only, and each carried on a
// Windows command line so that the C runtime's parser gives it back
// unchanged (its rules: backslashes are literal unless a quote follows
// them; 2n backslashes and a quote are n backslashes and the quote's
// meaning; 2n + 1 and a quote are n backslashes and a literal quote).
#include "tools/cli/display/show_command.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "text/command_line_quoting.h"

namespace {

using zel::text::quotedForCommandLine;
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
  // The UTF-16 form (zel-emulate.exe's program line) quotes alike.
  const auto wide = [](const std::string& text) { return std::wstring(text.begin(), text.end()); };
  for (const Quoting& c : cases) {
    const std::string word = c.word;
    EXPECT_EQ(quotedForCommandLine(word), c.quoted) << "word: " << c.word;
    if (std::all_of(word.begin(), word.end(), [](char x) { return static_cast<unsigned char>(x) < 0x80; })) {
      EXPECT_EQ(quotedForCommandLine(wide(word)), wide(c.quoted)) << "word: " << c.word;
    }
  }
}

}  // namespace
