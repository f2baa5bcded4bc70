// zel-read serve's checks of what a page sends: a request's token, Host
// and Origin, and a control's action and value. Whatever comes, a request
// is let through only with this server's token, Host and (to change
// anything) Origin, a control is taken only with a value in its range,
// and the JSON a text becomes holds no raw control character.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tests/fuzz/parser_fuzz.h"
#include "tools/common/reading_limits.h"
#include "tools/serve/meter_controls.h"
#include "tools/serve/meter_events.h"
#include "tools/serve/request_checks.h"

namespace {

using zelfuzz::require;

constexpr uint16_t kPort = 8123;
constexpr std::string_view kToken = "0123456789abcdef0123456789abcdef";

std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (size_t at = text.find('\n'); at != std::string_view::npos; at = text.find('\n', start)) {
    parts.push_back(text.substr(start, at - start));
    start = at + 1;
  }
  parts.push_back(text.substr(start));
  return parts;
}

void checkRequest(const std::vector<std::string_view>& fields, size_t bodyBytes) {
  namespace serve = zel::tools::serve;
  serve::RequestFacts facts;
  facts.method = fields[0];
  facts.hasToken = true;
  facts.token = fields[1];
  facts.hasHost = true;
  facts.host = fields[2];
  facts.hasOrigin = !fields[3].empty();
  facts.origin = fields[3];
  facts.bodyBytes = bodyBytes;
  const serve::Verdict verdict = serve::checkRequest(facts, kPort, kToken);
  require(verdict.status == 0 || verdict.status == 403 || verdict.status == 413);
  if (verdict.status != 0) return;
  require(facts.token == kToken);
  require(facts.host == "127.0.0.1:8123" || facts.host == "localhost:8123");
  require(!facts.hasOrigin || facts.origin == "http://127.0.0.1:8123" || facts.origin == "http://localhost:8123");
  require(facts.hasOrigin || facts.method == "GET" || facts.method == "HEAD");
  require(bodyBytes <= serve::kMaxBodyBytes);
}

void checkControl(std::string_view action, std::string_view value) {
  namespace serve = zel::tools::serve;
  const zel::tools::Outcome<serve::ControlRequest> request = serve::parseControl(action, value);
  require(request.value.has_value() == request.error.empty());
  if (!request) return;
  require(request->intervalMs <= zel::tools::kMaxIntervalMs);
  require(request->calibration >= 0 && request->calibration <= 3);
  for (const double component : {request->target.X, request->target.Y, request->target.Z}) {
    require(request->kind != serve::ControlKind::Target || (std::isfinite(component) && component > 0.0));
  }
}

void checkJsonString(std::string_view text) {
  const std::string json = zel::tools::serve::jsonString(std::string(text));
  require(json.size() >= 2 && json.front() == '"' && json.back() == '"');
  bool escaped = false;
  for (size_t i = 1; i + 1 < json.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(json[i]);
    require(c >= 0x20);
    // No quote ends the string early.
    require(escaped || c != '"');
    escaped = !escaped && c == '\\';
  }
  require(!escaped);
}

}  // namespace

// Lines: method, token, Host, Origin (empty: none), action, value; the
// first byte is the body's size in tens of bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t bodyBytes = static_cast<size_t>(data[0]) * 10;
  const std::string_view text = zelfuzz::textOf(data + 1, size - 1);
  std::vector<std::string_view> fields = lines(text);
  fields.resize(6);
  checkRequest(fields, bodyBytes);
  checkControl(fields[4], fields[5]);
  checkJsonString(text);
  return 0;
}
