// Starts the desktop's browser on the page: xdg-open on Linux, the shell's
// handler of http addresses (ShellExecuteW) on Windows.
#include "tools/serve/open_browser.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>
#else
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;
#endif

namespace zel::tools::serve {

#ifdef _WIN32

bool openInBrowser(const std::string& address) {
  // The address is ours and plain ASCII (digits, a token of hex digits).
  const std::wstring wide(address.begin(), address.end());
  // Above 32 when the handler was started, else an error number.
  const HINSTANCE result = ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  return reinterpret_cast<INT_PTR>(result) > 32;
}

#else

bool openInBrowser(const std::string& address) {
  std::string opener = "xdg-open";
  std::string argument = address;
  char* argv[] = {opener.data(), argument.data(), nullptr};
  pid_t child = 0;
  if (posix_spawnp(&child, opener.c_str(), nullptr, nullptr, argv, environ) != 0) return false;
  // xdg-open hands the address on and ends; its status says whether it could.
  int status = 0;
  if (waitpid(child, &status, 0) != child) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

#endif

}  // namespace zel::tools::serve
