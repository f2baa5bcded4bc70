// zel-read serve's HTTP side: the front (http_front.h) holds every
// connection until a whole request has come, and cpp-httplib answers it on
// one of the front's workers; each page's event stream holds a worker.
#include "tools/serve/meter_server.h"

#include <httplib.h>

#include <atomic>
#include <thread>

#include "text/number_syntax.h"
#include "tools/serve/http_front.h"
#include "tools/serve/meter_events.h"
#include "tools/serve/page_assets.h"
#include "tools/serve/request_checks.h"

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/socket.h>
#endif

namespace zel::tools::serve {

namespace {

constexpr const char* kLoopback = "127.0.0.1";
// Pages at once; the pool has threads to spare for their other requests.
constexpr size_t kWorkerThreads = 16;
// A stream waits this long for an event before it looks whether the
// server is stopping.
constexpr int64_t kStreamWaitMs = 500;
// A page that stops reading is dropped after this long, and its thread freed.
constexpr int kWriteTimeoutMs = 2000;
// A connection waits this long for its next request, as the front allows.
constexpr time_t kKeepAliveS = 5;
constexpr size_t kKeepAliveRequests = 100;
// What the kernel may hold for a page that does not read: small, so that
// such a page's writes block (and it is dropped) soon, and cost little.
constexpr int kSendBufferBytes = 16 * 1024;
constexpr const char* kCsvName = "zel-read-session.csv";
// More than any chart has patches.
constexpr uint64_t kMaxPatchIndex = 10000000;
// Where the system says nothing of its limit of open files.
constexpr uint64_t kAssumedFileLimit = 1024;

// Every response: the page runs its own scripts and styles only, is shown
// in no other page's frame, names no address of ours to the next site, and
// nothing of the session is kept by a cache.
const httplib::Headers& securityHeaders() {
  static const httplib::Headers headers = {
      {"Content-Security-Policy",
       "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; connect-src 'self'; "
       "base-uri 'none'; form-action 'none'; frame-ancestors 'none'"},
      {"X-Content-Type-Options", "nosniff"},
      {"Referrer-Policy", "no-referrer"},
      {"Cache-Control", "no-store"},
  };
  return headers;
}

uint64_t openFileLimit() {
#ifdef _WIN32
  return kAssumedFileLimit;
#else
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kAssumedFileLimit;
  return static_cast<uint64_t>(limit.rlim_cur);
#endif
}

// One request as the front holds it, read by cpp-httplib from memory; its
// answer written to the connection within the write time-out.
class RequestStream : public httplib::Stream {
 public:
  RequestStream(SocketHandle socket, std::string_view message) : socket_(socket), message_(message) {}

  bool is_readable() const override { return !message_.empty(); }
  bool is_writable() const override { return writableWithin(socket_, kWriteTimeoutMs); }
  ssize_t read(char* ptr, size_t size) override {
    const size_t count = std::min(size, message_.size());
    std::copy_n(message_.data(), count, ptr);
    message_.remove_prefix(count);
    return static_cast<ssize_t>(count);
  }
  ssize_t write(const char* ptr, size_t size) override {
    return static_cast<ssize_t>(sendWithin(socket_, ptr, size, kWriteTimeoutMs));
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = kLoopback;
    port = 0;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    ip = kLoopback;
    port = 0;
  }
  socket_t socket() const override { return static_cast<socket_t>(socket_); }

 private:
  const SocketHandle socket_;
  std::string_view message_;
};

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

void plain(httplib::Response& response, int status, const std::string& text) {
  response.status = status;
  response.set_content(text + "\n", "text/plain; charset=utf-8");
}

}  // namespace

class MeterServer::Routes {
 public:
  // cpp-httplib's routing and answers, fed by the front rather than by a
  // listening socket of its own.
  class Responder : public httplib::Server {
   public:
    bool answer(SocketHandle socket, std::string_view message, bool last) {
      RequestStream stream(socket, message);
      bool closed = false;
      const bool answered = process_request(stream, last, closed, nullptr);
      return answered && !closed;
    }

    // cpp-httplib's streams go on while it holds a listening socket.
    void running(SocketHandle listener) { svr_sock_ = static_cast<socket_t>(listener); }
    void stopping() { svr_sock_ = INVALID_SOCKET; }
  };

  Routes(EventHub& hub, ControlBox& controls, const SessionLog& log, PatchGate* gate)
      : hub_(hub), controls_(controls), log_(log), gate_(gate), token_(newToken()), loci_(lociJson()) {
    install();
  }

  // The port the checks expect in the Host, once bound.
  void setPort(uint16_t port) { port_ = port; }

  Responder server_;
  EventHub& hub_;
  const std::string& token() const { return token_; }

 private:
  void install() {
    server_.set_payload_max_length(kMaxBodyBytes);
    server_.set_keep_alive_max_count(kKeepAliveRequests);
    server_.set_keep_alive_timeout(kKeepAliveS);
    server_.set_default_headers(securityHeaders());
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
    response.set_content(pageWithToken(found->body, token_), found->contentType);
  }

  void events(httplib::Response& response) {
    if (!hub_.openStream()) return plain(response, 503, "too many pages at once");
    auto cursor = std::make_shared<Cursor>();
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
    : routes_(std::make_unique<Routes>(hub, controls, log, gate)) {
  FrontLimits limits;
  limits.maxConnections = connectionCap(openFileLimit());
  limits.maxBodyBytes = kMaxBodyBytes;
  limits.workers = kWorkerThreads;
  limits.sendBufferBytes = kSendBufferBytes;
  Routes::Responder& server = routes_->server_;
  front_ = std::make_unique<HttpFront>(limits, [&server](SocketHandle socket, std::string_view message, bool last) {
    return server.answer(socket, message, last);
  });
}

MeterServer::~MeterServer() { stop(); }

Outcome<void> MeterServer::bind(uint16_t port) {
  Outcome<void> bound = front_->bind(port);
  if (!bound) return bound;
  port_ = front_->port();
  routes_->setPort(port_);
  return success();
}

void MeterServer::start() {
  routes_->server_.running(front_->listener());
  front_->start();
}

void MeterServer::stop() {
  routes_->hub_.close();
  routes_->server_.stopping();
  front_->stop();
}

bool MeterServer::adopt(SocketHandle socket) { return front_->adopt(socket); }

std::string MeterServer::address() const {
  return "http://" + std::string(kLoopback) + ":" + std::to_string(port_) + "/?token=" + routes_->token();
}

}  // namespace zel::tools::serve
