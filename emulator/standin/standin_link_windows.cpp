// The stand-in's connection on Windows: a named pipe to the instrument in
// zel-emulate.exe, named in ZEL_EMULATE_USB. The pipe handle is all the
// stand-in holds; it closes with the device handle (or the process), so an
// unloaded stand-in leaves nothing running.
#include <vector>

#include "emulator/control/pipe_windows.h"
#include "emulator/standin/standin_link.h"
#include "emulator/standin/standin_pipe_windows.h"

namespace zel::emulator {

namespace {

class PipeLink : public StandinLink {
 public:
  explicit PipeLink(HANDLE pipe) : pipe_(pipe) {}
  ~PipeLink() override { CloseHandle(pipe_); }
  PipeLink(const PipeLink&) = delete;
  PipeLink& operator=(const PipeLink&) = delete;

  std::optional<StandinResponse> exchange(const StandinRequest& request) override {
    const std::vector<uint8_t> frame = encodeRequest(request);
    uint8_t header[kStandinResponseHeader];
    if (!writeAllToPipe(pipe_, frame.data(), frame.size()) || !readAllFromPipe(pipe_, header, sizeof header)) {
      return std::nullopt;
    }
    std::optional<StandinResponseHeader> read = decodeResponseHeader(header, sizeof header);
    if (!read) {
      return std::nullopt;
    }
    read->response.data.resize(read->dataBytes);
    if (!readAllFromPipe(pipe_, read->response.data.data(), read->dataBytes)) {
      return std::nullopt;
    }
    return read->response;
  }

 private:
  HANDLE pipe_;
};

}  // namespace

std::unique_ptr<StandinLink> connectToInstrument(std::string& error) {
  wchar_t name[256];
  const DWORD length = GetEnvironmentVariableW(kStandinPipeVariableW, name, 256);
  if (length == 0 || length >= 256) {
    error = "no instrument: ZEL_EMULATE_USB is not set; run the program under zel-emulate.exe";
    return nullptr;
  }
  const HANDLE pipe = openPipe(name);
  if (pipe == INVALID_HANDLE_VALUE) {
    error = "no instrument: zel-emulate.exe cannot be reached (error " + std::to_string(GetLastError()) + ")";
    return nullptr;
  }
  return std::make_unique<PipeLink>(pipe);
}

}  // namespace zel::emulator
