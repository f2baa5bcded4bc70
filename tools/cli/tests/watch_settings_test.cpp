// What watch's screen is told of the command line: the interval it says,
// and whether it shows CIELAB and from which white.
#include "tools/cli/readings/watch_settings.h"

#include <gtest/gtest.h>

#include <optional>

namespace zel::tools {
namespace {

// Runs a table of option sets through watchSettingsOf and compares the settings field by field.
// The cases cover the default interval, the ambient flag, and a reference that is either given as
// numbers or taken from the first reading.
TEST(WatchSettings, TakenFromTheCommandLine) {
  const Reference given{false, Xyz{95.047, 100.0, 108.883}};
  // The flag says that the white comes from the first reading; the zeros beside it only fill the
  // place of the numbers.
  const Reference first{true, Xyz{0.0, 0.0, 0.0}};
  struct Case {
    const char* name;
    bool ambient;
    std::optional<uint32_t> intervalMs;
    std::optional<Reference> reference;
    std::optional<Reference> white;
    WatchSettings expected;
  };
  // An interval that is given passes through unchanged, up to 86400000 ms, which is 24 hours. In
  // the last case a white without a reference turns on neither of the two last flags.
  const Case cases[] = {
      {"no options", false, std::nullopt, std::nullopt, std::nullopt, {false, kDefaultIntervalMs, false, false}},
      {"--ambient --interval", true, 250u, std::nullopt, std::nullopt, {true, 250u, false, false}},
      {"--reference X,Y,Z", false, std::nullopt, given, std::nullopt, {false, kDefaultIntervalMs, true, false}},
      {"--reference first", false, 86400000u, first, std::nullopt, {false, 86400000u, true, true}},
      {"--white first alone", false, std::nullopt, std::nullopt, first, {false, kDefaultIntervalMs, false, false}},
  };
  for (const Case& c : cases) {
    // Fresh options for each case, so that nothing set by one row carries over to the next.
    ReadOptions options;
    options.command = Command::Watch;
    options.ambient = c.ambient;
    options.intervalMs = c.intervalMs;
    options.reference = c.reference;
    options.white = c.white;
    const WatchSettings settings = watchSettingsOf(options);
    EXPECT_EQ(settings.ambient, c.expected.ambient) << c.name;
    EXPECT_EQ(settings.intervalMs, c.expected.intervalMs) << c.name;
    EXPECT_EQ(settings.reference, c.expected.reference) << c.name;
    EXPECT_EQ(settings.whiteIsFirstReading, c.expected.whiteIsFirstReading) << c.name;
  }
}

}  // namespace
}  // namespace zel::tools
