// Outside text shown on a terminal: nothing in it can drive the terminal.
#include "text/printable_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(PrintableText, KeepsPrintableAsciiAndShowsEveryOtherByteAsHex) {
  const struct {
    std::string text;
    const char* shown;
  } cases[] = {
      {"", ""},
      {"xyz 1,2,3 ~", "xyz 1,2,3 ~"},
      {"\x1b[31mred", "\\x1b[31mred"},
      {"\x1b]0;title\x07", "\\x1b]0;title\\x07"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"\t\r\n\x7f", "\\x09\\x0d\\x0a\\x7f"},
      {"\xc3\xa9", "\\xc3\\xa9"},  // UTF-8 too: the terminal's encoding is unknown
  };
  for (const auto& c : cases) {
    EXPECT_EQ(zel::text::printableText(c.text), c.shown) << c.shown;
  }
}

}  // namespace
