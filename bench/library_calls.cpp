// The library's own cost per call: the exported calls run against the
// replaying libusb, so the time and the instructions are the library's frame
// building, reply checks, decoding and arithmetic, plus a few instructions of
// replay per libusb call.
//
//   zel_bench_calls [Google Benchmark flags]   times every call
//   zel_bench_calls --callgrind=CALL [--calls=N]
//       runs N calls (default 1000) of CALL for valgrind --tool=callgrind,
//       with the statistics zeroed just before them and dumped just after;
//       CALL is ZEL_GetXYZ, ZEL_ReadAmbientLightLevel or ZEL_Startup.
#include <benchmark/benchmark.h>
#include <valgrind/callgrind.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "api/state.h"
#include "bench/alloc_count.h"
#include "bench/replay_libusb.h"
#include "emulator/model/instrument_model.h"
#include "zel.h"
#include "zel_config.h"

namespace {

constexpr uint16_t kProductId = ZEL_CONFIG_DEFAULT_PRODUCT_ID;

// What one call hands out, so that a replayed call can be compared with the
// recorded one.
struct Outputs {
  uint8_t result = 0;
  int32_t xyz[3] = {0, 0, 0};
  uint16_t level = 0;
  DeviceInfo info{};
};

bool sameOutputs(const Outputs& a, const Outputs& b) {
  return a.result == b.result && std::memcmp(a.xyz, b.xyz, sizeof a.xyz) == 0 && a.level == b.level &&
         std::memcmp(&a.info, &b.info, sizeof a.info) == 0;
}

Outputs getXyz() {
  Outputs out;
  out.result = ZEL_GetXYZ(&out.xyz[0], &out.xyz[1], &out.xyz[2]);
  return out;
}

Outputs readAmbient() {
  Outputs out;
  out.result = ZEL_ReadAmbientLightLevel(&out.level);
  return out;
}

// A start needs a stopped library; stopping is one store.
Outputs startUp() {
  Outputs out;
  out.result = ZEL_Startup(&out.info, kProductId);
  ZEL_Shutdown();
  return out;
}

struct CallUnderTest {
  const char* name;
  Outputs (*call)();
  bool needsStart;
};

const CallUnderTest kCalls[] = {
    {"ZEL_GetXYZ", getXyz, true},
    {"ZEL_ReadAmbientLightLevel", readAmbient, true},
    {"ZEL_Startup", startUp, false},
};

const CallUnderTest* findCall(const char* name) {
  for (const CallUnderTest& candidate : kCalls) {
    if (std::strcmp(candidate.name, name) == 0) {
      return &candidate;
    }
  }
  return nullptr;
}

[[noreturn]] void die(const char* call, const char* why) {
  std::fprintf(stderr, "zel_bench_calls: %s: %s\n", call, why);
  std::exit(1);
}

// Brings the library to where `call` runs, records the instrument model's
// replies to one call and switches to replaying them. The replayed call must
// hand out exactly what the recorded one did.
void prepare(const CallUnderTest& call) {
  static zel::emulator::InstrumentModel model;
  zel::state = zel::LibraryState{};
  std::srand(1);
  if (call.needsStart) {
    replayusb::record(model);
    DeviceInfo info{};
    if (ZEL_Startup(&info, kProductId) != 1) {
      die(call.name, "the library did not start on the instrument model");
    }
  }
  replayusb::record(model);
  const unsigned long allocationsBefore = alloccount::allocations();
  const Outputs recorded = call.call();
  if (recorded.result != 1) {
    die(call.name, "the call failed on the instrument model");
  }
  // The model keeps a traffic log on the heap, so a counter that saw nothing
  // here would not be counting at all.
  if (alloccount::allocations() == allocationsBefore) {
    die(call.name, "the allocation counter missed the instrument model's allocations");
  }
  replayusb::replay();
  if (!sameOutputs(call.call(), recorded)) {
    die(call.name, "the replayed call differs from the recorded one");
  }
}

void benchmarkCall(benchmark::State& state, const CallUnderTest* call) {
  prepare(*call);
  const unsigned long allocationsBefore = alloccount::allocations();
  uint8_t failures = 0;
  for (auto _ : state) {
    const Outputs out = call->call();
    failures |= static_cast<uint8_t>(out.result ^ 1u);
    benchmark::DoNotOptimize(out);
  }
  const unsigned long allocations = alloccount::allocations() - allocationsBefore;
  if (failures != 0) {
    state.SkipWithError("a replayed call failed");
  }
  // The total over all iterations: anything but 0 is a finding.
  state.counters["allocations"] = static_cast<double>(allocations);
}

int runForCallgrind(const char* name, long calls) {
  const CallUnderTest* call = findCall(name);
  if (call == nullptr || calls <= 0) {
    std::fprintf(stderr, "zel_bench_calls: unknown call %s or no calls\n", name);
    return 2;
  }
  prepare(*call);
  uint8_t failures = 0;
  CALLGRIND_ZERO_STATS;
  for (long i = 0; i < calls; ++i) {
    failures |= static_cast<uint8_t>(call->call().result ^ 1u);
  }
  CALLGRIND_DUMP_STATS_AT("measured calls");
  if (failures != 0) {
    die(name, "a replayed call failed");
  }
  std::printf("%s %ld calls\n", name, calls);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const char* callgrindCall = nullptr;
  long calls = 1000;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--callgrind=", 12) == 0) {
      callgrindCall = argv[i] + 12;
    } else if (std::strncmp(argv[i], "--calls=", 8) == 0) {
      calls = std::strtol(argv[i] + 8, nullptr, 10);
    }
  }
  if (callgrindCall != nullptr) {
    return runForCallgrind(callgrindCall, calls);
  }

  for (const CallUnderTest& call : kCalls) {
    benchmark::RegisterBenchmark(call.name, benchmarkCall, &call);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 2;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
