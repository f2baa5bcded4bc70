// The stand-in's instrument on Linux: one StandinServer in the host's own
// process, made from ZEL_EMULATE_OPTIONS at the first connection, reached
// through the same request and response frames as zel-emulate.exe's pipe,
// so that the Linux tests hold the wire and the server to the umockdev
// transport's answers.
#include <mutex>

#include "emulator/standin/standin_link.h"
#include "emulator/standin/standin_options.h"
#include "emulator/standin/standin_server.h"

namespace zel::emulator {

namespace {

StandinServer* localServer(std::string& error) {
  static std::mutex lock;
  static std::unique_ptr<StandinServer> server;
  std::lock_guard<std::mutex> held(lock);
  if (!server) {
    EmulateOptions options;
    if (std::optional<std::string> refused = readStandinOptions(options)) {
      error = std::string(kStandinOptionsVariable) + ": " + *refused;
      return nullptr;
    }
    server = std::make_unique<StandinServer>(options);
  }
  return server.get();
}

class LocalLink : public StandinLink {
 public:
  explicit LocalLink(StandinServer& server) : server_(server), session_(server.newSession()) {}
  ~LocalLink() override { server_.endSession(session_); }
  LocalLink(const LocalLink&) = delete;
  LocalLink& operator=(const LocalLink&) = delete;

  std::optional<StandinResponse> exchange(const StandinRequest& request) override {
    const std::optional<StandinRequest> received = decodeRequest(encodeRequest(request));
    if (!received) {
      return std::nullopt;
    }
    return decodeResponse(encodeResponse(server_.serve(session_, *received)));
  }

 private:
  StandinServer& server_;
  StandinServer::Session session_;
};

}  // namespace

std::unique_ptr<StandinLink> connectToInstrument(std::string& error) {
  StandinServer* server = localServer(error);
  if (server == nullptr) {
    return nullptr;
  }
  return std::make_unique<LocalLink>(*server);
}

}  // namespace zel::emulator
