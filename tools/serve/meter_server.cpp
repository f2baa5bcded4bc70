// zel-read serve's HTTP side, through cpp-httplib: its thread pool serves
// the requests, each page's event stream holds one of its threads.
#include "tools/serve/meter_server.h"

#include <httplib.h>

#include <atomic>
#include <thread>

#include "text/number_syntax.h"
#include "tools/serve/meter_events.h"
#include "tools/serve/page_assets.h"
#include "tools/serve/request_checks.h"

namespace zel::tools::serve {

namespace {

constexpr const char* kLoopback = "127.0.0.1";
// Pages at once; the pool has threads to spare for their other requests.
constexpr size_t kWorkerThreads = 16;
// A stream waits this long for an event before it looks whether the
// server is stopping.
constexpr int64_t kStreamWaitMs = 500;
// A page that stops reading is dropped after this long, and its thread freed.
constexpr time_t kWriteTimeoutS = 2;
constexpr time_t kReadTimeoutS = 5;
constexpr size_t kKeepAliveRequests = 100;
// What the kernel may hold for a page that does not read: small, so that
// such a page's writes block (and it is dropped) soon, and cost little.
constexpr int kSendBufferBytes = 16 * 1024;
constexpr const char* kCsvName = "zel-read-session.csv";
// More than any chart has patches.
constexpr uint64_t kMaxPatchIndex = 10000000;

RequestFacts factsOf(const httplib::Request& request) {
  RequestFacts facts;
  facts.method = request.method;
  facts.hasToken = request.has_param("token");
  if (facts.hasToken) facts.token = request.params.find("token")->second;
  facts.hasHost = request.has_header("Host");
  if (facts.hasHost) facts.host = request.headers.find("Host")->second;
  facts.hasOrigin = request.has_header("Origin");
  if (facts.hasOrigin) facts.origin = request.headers.find("Origin")->second;
  facts.bodyBytes = request.body.size();
  return facts;
}

// The page with the session's token where it names its own files.
std::string pageWithToken(const char* page, const std::string& token) {
  std::string text = page;
  const std::string placeholder = kTokenPlaceholder;
  for (size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + token.size())) {
    text.replace(at, placeholder.size(), token);
  }
  return text;
}

// The listening socket's options. On Windows the port is ours alone:
// httplib's SO_REUSEADDR there would let another program bind the same
// address and port and take the pages' connections, so SO_EXCLUSIVEADDRUSE
// is set instead.
void setSocketOptions(socket_t socket) {
#ifdef _WIN32
  const int exclusive = 1;
  setsockopt(socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive), sizeof exclusive);
#else
  httplib::default_socket_options(socket);
#endif
  const int bytes = kSendBufferBytes;
  setsockopt(socket, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&bytes), sizeof bytes);
}

void plain(httplib::Response& response, int status, const std::string& text) {
  response.status = status;
  response.set_content(text + "\n", "text/plain; charset=utf-8");
}

}  // namespace

class MeterServer::Routes {
 public:
  Routes(EventHub& hub, ControlBox& controls, const SessionLog& log, PatchGate* gate)
      : hub_(hub), controls_(controls), log_(log), gate_(gate), token_(newToken()), loci_(lociJson()) {
    install();
  }

  // The port the checks expect in the Host, once bound.
  void setPort(uint16_t port) { port_ = port; }

  httplib::Server server_;
  EventHub& hub_;
  const std::string& token() const { return token_; }

 private:
  // Everything is set before the server binds: the socket options apply
  // to the listening socket as it is made.
  void install() {
    server_.new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
    server_.set_payload_max_length(kMaxBodyBytes);
    server_.set_write_timeout(kWriteTimeoutS, 0);
    server_.set_read_timeout(kReadTimeoutS, 0);
    server_.set_keep_alive_max_count(kKeepAliveRequests);
    // Set on the listening socket, which the pages' sockets inherit it from.
    server_.set_socket_options(setSocketOptions);
    server_.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
      const Verdict verdict = checkRequest(factsOf(request), port_, token_);
      if (verdict.status == 0) return httplib::Server::HandlerResponse::Unhandled;
      plain(response, verdict.status, verdict.reason);
      return httplib::Server::HandlerResponse::Handled;
    });
    for (const char* path : {"/", "/meter.css", "/meter.js", "/patches.css", "/patches.js"}) {
      server_.Get(path, [this, path](const httplib::Request&, httplib::Response& response) { asset(path, response); });
    }
    server_.Get("/loci.json", [this](const httplib::Request&, httplib::Response& response) {
      response.set_content(loci_, "application/json");
    });
    server_.Get("/log.csv", [this](const httplib::Request&, httplib::Response& response) {
      response.set_header("Content-Disposition", std::string("attachment; filename=\"") + kCsvName + "\"");
      response.set_content(log_.csv(), "text/csv; charset=utf-8");
    });
    server_.Get("/events", [this](const httplib::Request&, httplib::Response& response) { events(response); });
    server_.Post("/control",
                 [this](const httplib::Request& request, httplib::Response& response) { control(request, response); });
    server_.Post("/painted",
                 [this](const httplib::Request& request, httplib::Response& response) { painted(request, response); });
  }

  void asset(const char* path, httplib::Response& response) const {
    // The patch window is the page of serve --patches.
    const bool patchPage = gate_ != nullptr && std::string_view(path) == "/";
    const PageAsset* found = findPageAsset(patchPage ? "/patches.html" : path);
    if (found == nullptr) return plain(response, 404, "not found");
    response.set_header("Cache-Control", "no-store");
    response.set_content(pageWithToken(found->body, token_), found->contentType);
  }

  void events(httplib::Response& response) {
    if (!hub_.openStream()) return plain(response, 503, "too many pages at once");
    auto cursor = std::make_shared<Cursor>();
    response.set_header("Cache-Control", "no-store");
    response.set_chunked_content_provider(
        "text/event-stream",
        [this, cursor](size_t, httplib::DataSink& sink) {
          const Pending pending = hub_.after(*cursor, kStreamWaitMs);
          if (hub_.closed()) return false;
          std::string text = pending.state ? streamText(*pending.state, false) : std::string();
          for (const Event& event : pending.events) text += streamText(event, true);
          // A comment keeps an idle stream's connection known to be alive.
          if (text.empty()) text = ":\n\n";
          return sink.write(text.data(), text.size());
        },
        [this](bool) { hub_.closeStream(); });
  }

  void control(const httplib::Request& request, httplib::Response& response) {
    const std::string action = request.has_param("action") ? request.get_param_value("action") : std::string();
    const std::string value = request.has_param("value") ? request.get_param_value("value") : std::string();
    const Outcome<ControlRequest> parsed = parseControl(action, value);
    if (!parsed) return plain(response, 400, parsed.error);
    // A chart is measured with one calibration and white throughout.
    const bool runControl = parsed->kind == ControlKind::Pause || parsed->kind == ControlKind::Resume;
    if (gate_ != nullptr && !runControl)
      return plain(response, 409, "only pause and resume while patches are measured");
    if (!controls_.post(*parsed)) return plain(response, 503, "too many controls waiting");
    plain(response, 202, "accepted");
  }

  // A page has painted a patch: the one the loop waits for is measured.
  void painted(const httplib::Request& request, httplib::Response& response) {
    if (gate_ == nullptr) return plain(response, 404, "no patches are measured");
    const std::string text = request.has_param("index") ? request.get_param_value("index") : std::string();
    const std::optional<uint64_t> index = zel::text::parseNumber(text, kMaxPatchIndex);
    if (!index) return plain(response, 400, "the index is the patch's whole number");
    switch (gate_->painted(static_cast<size_t>(*index))) {
      case PaintVerdict::Accepted:
        return plain(response, 202, "accepted");
      case PaintVerdict::WrongPatch:
        return plain(response, 409, "another patch is awaited");
      case PaintVerdict::NotWaiting:
        return plain(response, 409, "no patch is awaited now");
    }
  }

  ControlBox& controls_;
  const SessionLog& log_;
  PatchGate* const gate_;
  const std::string token_;
  const std::string loci_;
  std::atomic<uint16_t> port_{0};
};

MeterServer::MeterServer(EventHub& hub, ControlBox& controls, const SessionLog& log, PatchGate* gate)
    : routes_(std::make_unique<Routes>(hub, controls, log, gate)) {}

MeterServer::~MeterServer() { stop(); }

bool MeterServer::bind(uint16_t port) {
  if (port == 0) {
    const int bound = routes_->server_.bind_to_any_port(kLoopback);
    if (bound <= 0) return false;
    port_ = static_cast<uint16_t>(bound);
  } else {
    if (!routes_->server_.bind_to_port(kLoopback, port)) return false;
    port_ = port;
  }
  routes_->setPort(port_);
  return true;
}

void MeterServer::start() {
  thread_ = std::thread([this] { routes_->server_.listen_after_bind(); });
}

void MeterServer::stop() {
  routes_->hub_.close();
  routes_->server_.stop();
  if (thread_.joinable()) thread_.join();
}

std::string MeterServer::address() const {
  return "http://" + std::string(kLoopback) + ":" + std::to_string(port_) + "/?token=" + routes_->token();
}

}  // namespace zel::tools::serve
