// zel-emulate.exe's side of the stand-in's pipe: each connection a session
// of the instrument, each request answered in turn until the stand-in
// closes it (or its process ends, which closes the device it held).
#include "emulator/standin/standin_pipe_windows.h"

#include "emulator/control/pipe_windows.h"

namespace zel::emulator {

namespace {

// The next request, or nothing when the connection ended or broke the wire.
std::optional<StandinRequest> nextRequest(HANDLE pipe) {
  uint8_t header[kStandinRequestHeader];
  if (!readAllFromPipe(pipe, header, sizeof header)) {
    return std::nullopt;
  }
  std::optional<StandinHeader> read = decodeRequestHeader(header, sizeof header);
  if (!read) {
    return std::nullopt;
  }
  read->request.data.resize(read->dataBytes);
  if (!readAllFromPipe(pipe, read->request.data.data(), read->dataBytes)) {
    return std::nullopt;
  }
  return read->request;
}

void serveSession(HANDLE pipe, StandinServer& server) {
  StandinServer::Session session = server.newSession();
  while (const std::optional<StandinRequest> request = nextRequest(pipe)) {
    const std::vector<uint8_t> frame = encodeResponse(server.serve(session, *request));
    if (!writeAllToPipe(pipe, frame.data(), frame.size())) {
      break;
    }
  }
  server.endSession(session);
}

}  // namespace

bool startStandinPipe(const std::wstring& name, StandinServer& server) {
  return startPipeServer(name, [&server](HANDLE pipe) { serveSession(pipe, server); });
}

}  // namespace zel::emulator
