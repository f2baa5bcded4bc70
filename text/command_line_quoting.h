// One argument as a Windows command line carries it, so that the C
// runtime's parser (and CommandLineToArgvW) gives it back unchanged: left
// as it is unless it is empty or holds white space or a quote, else quoted
// with its quotes and the backslashes before them escaped. The parser's
// rules: backslashes are literal unless a quote follows them; 2n
// backslashes and a quote are n backslashes and the quote's meaning; 2n + 1
// and a quote are n backslashes and a literal quote. Works on UTF-8 and on
// UTF-16 alike, since only ASCII characters matter to it.
#pragma once

#include <string>

namespace zel::text {

template <typename Char>
std::basic_string<Char> quotedForCommandLine(const std::basic_string<Char>& argument) {
  constexpr Char kSpecial[] = {Char(' '), Char('\t'), Char('\n'), Char('\v'), Char('"'), Char(0)};
  if (!argument.empty() && argument.find_first_of(kSpecial) == std::basic_string<Char>::npos) return argument;
  std::basic_string<Char> quoted(1, Char('"'));
  size_t backslashes = 0;
  for (const Char c : argument) {
    if (c == Char('\\')) {
      ++backslashes;
      continue;
    }
    // Backslashes count only before a quote: there they are doubled, and
    // the quote itself escaped.
    quoted.append(c == Char('"') ? backslashes * 2 + 1 : backslashes, Char('\\'));
    backslashes = 0;
    quoted += c;
  }
  // The closing quote follows them: doubled too.
  quoted.append(backslashes * 2, Char('\\'));
  quoted += Char('"');
  return quoted;
}

}  // namespace zel::text
