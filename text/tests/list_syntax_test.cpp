// The list splitter shared by the scene lines, zel-emulate's options and the
// fault grammar.
#include "text/list_syntax.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace {

using Parts = std::vector<std::string_view>;

// Compares the whole vector that splitList returns for each input, so the number and order of the
// parts count as much as their text. Each separator adds one part, even an empty one: "1,2," has
// two separators and gives three parts.
TEST(ListSyntax, KeepsEveryPartAsItIs) {
  const struct {
    const char* text;
    char separator;
    Parts expected;
  } cases[] = {
      {"", ',', {""}},
      {"1", ',', {"1"}},
      {"1,2,3", ',', {"1", "2", "3"}},
      {"1,,3", ',', {"1", "", "3"}},
      {",", ',', {"", ""}},
      {"1,2,", ',', {"1", "2", ""}},
      {" 1 , 2", ',', {" 1 ", " 2"}},
      {"stall:measure:2", ':', {"stall", "measure", "2"}},
      {"a,b:c", ':', {"a,b", "c"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(zel::text::splitList(c.text, c.separator), c.expected) << "input \"" << c.text << "\"";
  }
}

}  // namespace
