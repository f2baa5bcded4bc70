// Starts the desktop's browser on the page, through xdg-open.
#include "tools/serve/open_browser.h"

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace zel::tools::serve {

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

}  // namespace zel::tools::serve
