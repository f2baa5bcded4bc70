// The stand-in's frames (standin_wire.h), as zel-emulate.exe reads them
// from any process of the run: any bytes are a frame, written back byte for
// byte, or refused.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "emulator/standin/standin_wire.h"
#include "tests/fuzz/parser_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using zelfuzz::require;
  const std::vector<uint8_t> frame(data, data + size);
  if (const auto request = zel::emulator::decodeRequest(frame)) {
    require(zel::emulator::encodeRequest(*request) == frame);
  }
  if (const auto header = zel::emulator::decodeRequestHeader(data, size)) {
    require(header->dataBytes <= zel::emulator::kStandinLargestData);
  }
  if (const auto response = zel::emulator::decodeResponse(frame)) {
    require(zel::emulator::encodeResponse(*response) == frame);
  }
  return 0;
}
