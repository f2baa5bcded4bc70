// The program's arguments in UTF-8: argv itself on POSIX, the UTF-16
// command line on Windows.
#include "tools/platform/arguments.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// shellapi.h needs windows.h's types before it.
#include <shellapi.h>

#include "tools/platform/wide_text_windows.h"
#endif

namespace zel::tools {

#ifdef _WIN32
// CommandLineToArgvW splits as the C runtime does; argv serves only when
// the command line cannot be had.
std::vector<std::string> programArguments(int argc, char** argv) {
  int count = 0;
  wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  if (words == nullptr || count != argc) {
    if (words != nullptr) LocalFree(words);
    return std::vector<std::string>(argv, argv + argc);
  }
  for (int i = 0; i < count; ++i) arguments.push_back(utf8(words[i]));
  LocalFree(words);
  return arguments;
}
#else
std::vector<std::string> programArguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }
#endif

}  // namespace zel::tools
