// zel-read's own processor time per reading: its xyz command runs whole
// series in-process over the replaying libusb, its text and logs going to
// /dev/null, beside the bare ZEL_GetXYZ on the same replay; what zel-read
// adds to a reading is the difference.
//
//   zel_bench_read [Google Benchmark flags]
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/replay_libusb.h"
#include "emulator/model/instrument_model.h"
#include "tools/cli/commands.h"
#include "tools/cli/core/read_options.h"
#include "tools/cli/core/run_output.h"
#include "tools/cli/readings/reading_commands.h"
#include "tools/cli/session/run_clock.h"
#include "zel.h"
#include "zel_config.h"

namespace {

constexpr uint16_t kProductId = ZEL_CONFIG_DEFAULT_PRODUCT_ID;
// Readings per series: the statistics table at a series' end is shared out
// among them, as in a long run.
constexpr int kReadingsPerSeries = 1000;

// The command lines timed, after "zel-read xyz --count N --interval 0".
struct ReadCase {
  const char* name;
  std::vector<const char*> options;
};

const ReadCase kCases[] = {
    {"zel-read xyz", {}},
    {"zel-read xyz --quiet", {"--quiet"}},
    {"zel-read xyz --quiet --output FILE", {"--quiet", "--output", "/dev/null"}},
    {"zel-read xyz --reference X,Y,Z", {"--reference", "95.047,100,108.883"}},
};

[[noreturn]] void die(const char* why) {
  std::fprintf(stderr, "zel_bench_read: %s\n", why);
  std::exit(1);
}

// The library started on the instrument model, then one reading's replies
// recorded and replayed from there on.
void startOnReplay() {
  static zel::emulator::InstrumentModel model;
  ZEL_Shutdown();
  replayusb::record(model);
  DeviceInfo info{};
  if (ZEL_Startup(&info, kProductId) != 1) {
    std::fprintf(stderr, "zel_bench_read: 0x%05X\n", static_cast<unsigned>(ZEL_GetDetailedError(nullptr)));
    die("the library did not start on the instrument model");
  }
  replayusb::record(model);
  int32_t x = 0, y = 0, z = 0;
  if (ZEL_GetXYZ(&x, &y, &z) != 1) die("ZEL_GetXYZ failed on the instrument model");
  replayusb::replay();
}

zel::tools::ReadOptions optionsOf(const ReadCase& c) {
  const std::string count = std::to_string(kReadingsPerSeries);
  std::vector<const char*> argv = {"zel-read", "xyz", "--count", count.c_str(), "--interval", "0"};
  argv.insert(argv.end(), c.options.begin(), c.options.end());
  zel::tools::ReadOptions options;
  if (!zel::tools::parseReadOptions(zel::tools::zelReadCommands(), static_cast<int>(argv.size()), argv.data(),
                                    kProductId, options)) {
    die("a command line of the benchmark was refused");
  }
  return options;
}

// Standard output to /dev/null while a series runs; Google Benchmark's own
// report goes there again afterwards.
class QuietStdout {
 public:
  QuietStdout() : saved_(dup(STDOUT_FILENO)) {
    std::fflush(stdout);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    close(null);
  }
  ~QuietStdout() {
    std::fflush(stdout);
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
  }
  QuietStdout(const QuietStdout&) = delete;
  QuietStdout& operator=(const QuietStdout&) = delete;

 private:
  int saved_;
};

void benchmarkSeries(benchmark::State& state, const ReadCase* c) {
  startOnReplay();
  const zel::tools::ReadOptions options = optionsOf(*c);
  int failures = 0;
  for (auto _ : state) {
    zel::tools::RunOutput output(options);
    if (!output.open()) die("the log could not be opened");
    const zel::tools::RunClock clock;
    const QuietStdout quiet;
    failures += zel::tools::runXyz(options, output, clock) != 0 ? 1 : 0;
  }
  if (failures != 0) state.SkipWithError("a series failed");
  state.SetItemsProcessed(state.iterations() * kReadingsPerSeries);
}

void benchmarkLibrary(benchmark::State& state) {
  startOnReplay();
  int failures = 0;
  for (auto _ : state) {
    for (int i = 0; i < kReadingsPerSeries; ++i) {
      int32_t xyz[3];
      failures += ZEL_GetXYZ(&xyz[0], &xyz[1], &xyz[2]) != 1 ? 1 : 0;
      benchmark::DoNotOptimize(xyz);
    }
  }
  if (failures != 0) state.SkipWithError("a replayed call failed");
  state.SetItemsProcessed(state.iterations() * kReadingsPerSeries);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("ZEL_GetXYZ", benchmarkLibrary)->Unit(benchmark::kMillisecond);
  for (const ReadCase& c : kCases) {
    benchmark::RegisterBenchmark(c.name, benchmarkSeries, &c)->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
