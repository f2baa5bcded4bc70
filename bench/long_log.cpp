// Writes a long CSV log as zel-read writes it, for timing zel-read plot:
// readings a second apart that wander about D65 and dim slowly, a failed
// reading now and then.
//
//   zel_bench_long_log N FILE
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "tools/log/reading_log.h"
#include "tools/reading/reading.h"

namespace {

// 2026-01-01T00:00:00.000Z.
constexpr int64_t kStartMs = 1767225600000;
constexpr uint32_t kFailureCode = 0x10011;
constexpr int kFailureEvery = 997;

// A small deterministic generator (xorshift), so that every run writes the
// same file.
uint32_t nextRandom(uint32_t& state) {
  state ^= state << 13;
  state ^= state >> 17;
  state ^= state << 5;
  return state;
}

int32_t wandering(double centre, double spread, uint32_t& state) {
  const double unit = static_cast<double>(nextRandom(state) % 20001) / 10000.0 - 1.0;
  return static_cast<int32_t>((centre + spread * unit) * 1000.0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: zel_bench_long_log N FILE\n");
    return 2;
  }
  const long count = std::strtol(argv[1], nullptr, 10);
  std::FILE* out = std::fopen(argv[2], "w");
  if (out == nullptr || count <= 0) {
    std::fprintf(stderr, "zel_bench_long_log: cannot write %s readings to %s\n", argv[1], argv[2]);
    return 1;
  }
  using namespace zel::tools;
  std::fprintf(out, "%s\n", csvHeader(Quantity::Xyz).c_str());
  uint32_t state = 2463534242u;
  for (long i = 0; i < count; ++i) {
    const int64_t ms = kStartMs + i * 1000;
    const double seconds = static_cast<double>(i);
    const double dimming = 1.0 - 0.2 * static_cast<double>(i) / static_cast<double>(count);
    Reading reading;
    if (i % kFailureEvery == kFailureEvery - 1) {
      reading = failedReading(isoTimestamp(ms), seconds, Failure{"xyz", kFailureCode, 1});
    } else {
      const int32_t raw[3] = {wandering(95.047 * dimming, 0.8, state), wandering(100.0 * dimming, 0.8, state),
                              wandering(108.883 * dimming, 1.2, state)};
      reading = xyzReading(isoTimestamp(ms), seconds, raw, std::nullopt);
    }
    std::fprintf(out, "%s\n", csvRow(reading, Quantity::Xyz).c_str());
  }
  return std::fclose(out) == 0 ? 0 : 1;
}
