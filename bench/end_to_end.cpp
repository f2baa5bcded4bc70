// End to end through real libusb on the emulated instrument: each call of
// the shipped library side by side with the floor, the same libusb calls
// with the same bytes and no library logic. Library and floor runs
// alternate, and which of the two goes first alternates too, so that drift
// in the machine's speed falls on both alike. Prints JSON for bench/report.py.
//
//   umockdev-wrapper zel_bench_e2e [--calls=N]   calls and floor, then a start
//                                                with the device unplugged
//   zel_bench_e2e --no-instrument [--calls=N]    a start on this machine's own
//                                                USB, with no emulation
#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/floor.h"
#include "emulator/umockdev/umockdev_transport.h"
#include "zel.h"
#include "zel_config.h"

namespace {

constexpr uint16_t kVendorId = ZEL_CONFIG_VENDOR_ID;
constexpr uint16_t kProductId = ZEL_CONFIG_DEFAULT_PRODUCT_ID;
// Connections made before measuring, on each side, so that both run warm.
constexpr int kWarmUpCalls = 20;

using Clock = std::chrono::steady_clock;

[[noreturn]] void die(const char* what) {
  std::fprintf(stderr, "zel_bench_e2e: %s\n", what);
  std::exit(1);
}

bool getXyz() {
  int32_t x = 0;
  int32_t y = 0;
  int32_t z = 0;
  return ZEL_GetXYZ(&x, &y, &z) == 1;
}

bool readAmbient() {
  uint16_t level = 0;
  return ZEL_ReadAmbientLightLevel(&level) == 1;
}

// A start needs a stopped library; stopping touches no device.
bool startUp() {
  DeviceInfo info{};
  const bool ok = ZEL_Startup(&info, kProductId) == 1;
  ZEL_Shutdown();
  return ok;
}

struct CallUnderTest {
  const char* name;
  bool (*call)();
};

const CallUnderTest kCalls[] = {
    {"ZEL_GetXYZ", getXyz},
    {"ZEL_ReadAmbientLightLevel", readAmbient},
    {"ZEL_Startup", startUp},
};

template <typename Step>
int64_t timed(Step step) {
  const Clock::time_point start = Clock::now();
  if (!step()) {
    die("a measured call failed");
  }
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
}

int64_t median(std::vector<int64_t> values) {
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

struct Figures {
  int64_t libzel;
  int64_t floor;
  // The median of (libzel - floor) over the pairs run back to back: the
  // library's extra time, less disturbed by drift than a difference of
  // medians.
  int64_t pairedDifference;
};

// The floor's script is what the device saw of one library call.
floorusb::Script captureScript(zel::emulator::UmockdevTransport& instrument, const CallUnderTest& call) {
  instrument.clearTraffic();
  if (!call.call()) {
    die("the call failed on the emulated instrument");
  }
  floorusb::Script script = floorusb::scriptFromTraffic(instrument.traffic());
  instrument.clearTraffic();
  if (script.empty()) {
    die("the emulated instrument saw no connection");
  }
  // What the floor will do, for whoever wants to check it against the call.
  std::fprintf(stderr, "%s floor:", call.name);
  for (const floorusb::Connection& connection : script) {
    std::fprintf(stderr, " [connection");
    for (const floorusb::Transaction& transaction : connection.transactions) {
      std::fprintf(stderr, " out %zu in %d", transaction.request.size(), transaction.receiveLength);
    }
    std::fprintf(stderr, "]");
  }
  std::fprintf(stderr, "\n");
  return script;
}

Figures measure(zel::emulator::UmockdevTransport& instrument, const CallUnderTest& call, int calls) {
  const floorusb::Script script = captureScript(instrument, call);
  const auto floor = [&script] { return floorusb::run(script, kVendorId, kProductId); };
  for (int i = 0; i < kWarmUpCalls; ++i) {
    timed(call.call);
    timed(floor);
  }
  std::vector<int64_t> libzel;
  std::vector<int64_t> bare;
  std::vector<int64_t> differences;
  libzel.reserve(static_cast<size_t>(calls));
  bare.reserve(static_cast<size_t>(calls));
  differences.reserve(static_cast<size_t>(calls));
  for (int i = 0; i < calls; ++i) {
    if (i % 2 == 0) {
      libzel.push_back(timed(call.call));
      bare.push_back(timed(floor));
    } else {
      bare.push_back(timed(floor));
      libzel.push_back(timed(call.call));
    }
    differences.push_back(libzel.back() - bare.back());
    // The model's traffic log would otherwise grow with every call.
    instrument.clearTraffic();
  }
  return Figures{median(libzel), median(bare), median(differences)};
}

struct Failure {
  uint32_t code;
  int64_t medianNs;
};

Failure measureStartupFailure(int calls) {
  std::vector<int64_t> times;
  uint32_t code = 0;
  for (int i = 0; i < calls; ++i) {
    DeviceInfo info{};
    const Clock::time_point start = Clock::now();
    const uint8_t result = ZEL_Startup(&info, kProductId);
    times.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count());
    if (result != 0) {
      die("ZEL_Startup succeeded with no instrument attached");
    }
    code = ZEL_GetDetailedError(nullptr);
  }
  return Failure{code, median(times)};
}

void printStartupFailure(const Failure& failure, int calls) {
  std::printf("  \"startup_failure\": {\"code\": %" PRIu32 ", \"median_ns\": %" PRId64 ", \"calls\": %d}\n}\n",
              failure.code, failure.medianNs, calls);
}

int measureEmulated(int calls) {
  if (!zel::emulator::preloadActive()) {
    die("run me under umockdev-wrapper, or with --no-instrument");
  }
  zel::emulator::UmockdevTransport instrument(zel::emulator::defaultConfig(),
                                              zel::emulator::UsbIds{kVendorId, kProductId});
  DeviceInfo info{};
  if (ZEL_Startup(&info, kProductId) != 1) {
    die("the library did not start on the emulated instrument");
  }
  std::printf("{\n  \"calls_per_side\": %d,\n  \"calls\": [\n", calls);
  bool first = true;
  for (const CallUnderTest& call : kCalls) {
    if (std::strcmp(call.name, "ZEL_Startup") == 0) {
      ZEL_Shutdown();
    }
    const Figures figures = measure(instrument, call, calls);
    std::printf("%s    {\"call\": \"%s\", \"libzel_median_ns\": %" PRId64 ", \"floor_median_ns\": %" PRId64
                ", \"ratio\": %.4f, \"paired_difference_ns\": %" PRId64 "}",
                first ? "" : ",\n", call.name, figures.libzel, figures.floor,
                static_cast<double>(figures.libzel) / static_cast<double>(figures.floor), figures.pairedDifference);
    first = false;
  }
  std::printf("\n  ],\n");
  // With the device off the testbed's bus, libusb still runs but finds
  // nothing.
  instrument.unplug();
  printStartupFailure(measureStartupFailure(calls), calls);
  return 0;
}

// The machine's own USB view, with no emulation at all.
int measureWithoutInstrument(int calls) {
  if (zel::emulator::preloadActive()) {
    die("--no-instrument runs without umockdev-wrapper");
  }
  std::printf("{\n");
  printStartupFailure(measureStartupFailure(calls), calls);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int calls = 1000;
  bool noInstrument = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--calls=", 8) == 0) {
      calls = std::atoi(argv[i] + 8);
    } else if (std::strcmp(argv[i], "--no-instrument") == 0) {
      noInstrument = true;
    } else {
      die("usage: zel_bench_e2e [--calls=N] [--no-instrument]");
    }
  }
  if (calls < 1) {
    die("--calls must be at least 1");
  }
  return noInstrument ? measureWithoutInstrument(calls) : measureEmulated(calls);
}
