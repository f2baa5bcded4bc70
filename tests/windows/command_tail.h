/* What the Windows test programs that start another share: the rest of
 * their own command line, as it came, to hand on unchanged. */
#ifndef ZEL_TESTS_WINDOWS_COMMAND_TAIL_H
#define ZEL_TESTS_WINDOWS_COMMAND_TAIL_H

#include <wchar.h>

/* The command line after its first word, as it came. */
static wchar_t* afterFirstWord(wchar_t* line) {
  int quoted = 0;
  while (*line != L'\0' && (quoted || (*line != L' ' && *line != L'\t'))) {
    if (*line == L'"') quoted = !quoted;
    ++line;
  }
  while (*line == L' ' || *line == L'\t') ++line;
  return line;
}

#endif
