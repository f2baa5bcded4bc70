// zel-read serve's HTTP side: the page, its event stream, the session's
// CSV and the controls, on the loopback interface only (127.0.0.1 and
// [::1]), behind the front's limits (http_front.h) and the checks of
// request_checks.h. The server's threads only read the hub and the log,
// post controls and (serve --patches) report painted patches to the gate;
// the instrument stays with the reading loop.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "tools/serve/event_hub.h"
#include "tools/serve/http_front.h"
#include "tools/serve/meter_controls.h"
#include "tools/serve/open_browser.h"
#include "tools/serve/patch_window.h"
#include "tools/serve/session_log.h"

namespace zel::tools::serve {

class MeterServer {
 public:
  // With a `gate`, the patch window: its page, its painted reports, and of
  // the controls pause and resume only.
  MeterServer(EventHub& hub, ControlBox& controls, const SessionLog& log, PatchGate* gate = nullptr);
  ~MeterServer();
  MeterServer(const MeterServer&) = delete;
  MeterServer& operator=(const MeterServer&) = delete;

  // Binds 127.0.0.1 and [::1] at `port` (0: a free port), or says why
  // it cannot.
  Outcome<void> bind(uint16_t port);

  // Serves on threads of its own until stop().
  void start();
  void stop();

  // A connected socket served as if it had been accepted.
  bool adopt(SocketHandle socket);

  uint16_t port() const { return port_; }
  // The page's address with the token, to print.
  std::string address() const;

  // Starts the desktop's browser on the page (open_browser.h), whose
  // forwarding file goes with the server; or why it could not.
  Outcome<void> openInBrowser() { return browserPage_.open(address()); }

 private:
  class Routes;
  std::unique_ptr<Routes> routes_;
  std::unique_ptr<HttpFront> front_;
  uint16_t port_ = 0;
  BrowserPage browserPage_;
};

}  // namespace zel::tools::serve
