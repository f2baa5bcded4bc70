// Starts the desktop's browser on the page, as `zel-read serve --open`
// asks, and goes on at once: the opener is never waited for, since one
// that runs the browser in the foreground ends only with it.
//
// On Linux the address with its token must not appear on a command line,
// which every user on the machine can read: the opener (xdg-open) is
// given a file of our own instead, readable by this user alone (mode 0600
// in $XDG_RUNTIME_DIR, or a private folder of the temporary one), a page
// that forwards the browser to the address. The file is removed when the
// BrowserPage goes. On Windows, whose process command lines other users
// cannot read, ShellExecuteW's handler of http addresses is given the
// address itself.
#pragma once

#include <string>

#include "tools/common/outcome.h"

namespace zel::tools::serve {

class BrowserPage {
 public:
  BrowserPage() = default;
  ~BrowserPage();
  BrowserPage(const BrowserPage&) = delete;
  BrowserPage& operator=(const BrowserPage&) = delete;

  // Starts the opener on `address`, or says why it could not (whether a
  // browser appeared is not known).
  Outcome<void> open(const std::string& address);

  // The forwarding page's file, once written (Linux).
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string folder_;  // a folder made for it, removed with it
};

// The forwarding page: sends a browser that opens it on to `address`.
std::string forwardingPage(const std::string& address);

}  // namespace zel::tools::serve
