// The libusb stand-in against the shipped libzel.so.1, with no umockdev:
// the same host program, the same zel-emulate options, and the same
// answers as through real libusb on the umockdev transport, line for line,
// and the error codes of the one fault table; options that cannot be used
// fail the host's libusb_init and leave the host running.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/emulate_run.h"
#include "tests/fault_codes.h"

namespace {

using zel::e2e::emulate;
using zel::e2e::Result;
using zel::e2e::runProcess;

const std::string kHost = HOST_PROGRAM_PATH;
const std::string kStartupTwice = STARTUP_TWICE_PATH;

// A host program with the stand-in in front of libusb, configured by
// zel-emulate's options in ZEL_EMULATE_OPTIONS, one a line.
Result throughStandin(const std::vector<std::string>& options, const std::vector<std::string>& arguments,
                      const std::string& host = kHost) {
  std::string joined;
  for (const std::string& option : options) {
    joined += (joined.empty() ? "" : "\n") + option;
  }
  std::vector<std::string> command{"env", "LD_LIBRARY_PATH=" STANDIN_DIR, "ZEL_EMULATE_OPTIONS=" + joined, host};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return runProcess(command);
}

std::string lastLine(const std::string& text) {
  const size_t end = text.find_last_not_of('\n');
  if (end == std::string::npos) {
    return "";
  }
  const size_t start = text.rfind('\n', end);
  return text.substr(start == std::string::npos ? 0 : start + 1,
                     end - (start == std::string::npos ? 0 : start + 1) + 1);
}

struct TransportCase {
  const char* name;
  std::vector<std::string> options;
  std::vector<std::string> arguments;  // the host program's: product ID, readings
  const char* fault;                   // the fault that makes it fail, or null
  const char* call;                    // the call that fails, as the host names it
};

std::string sceneFile() {
  static const std::string path = [] {
    char name[] = "/tmp/zel-standin-scene-XXXXXX";
    const int fd = mkstemp(name);
    close(fd);
    std::ofstream(name) << "xyz 41.24,21.26,1.93\nambient 7\nxyz 18.05,7.22,95.05\n";
    return std::string(name);
  }();
  return path;
}

const std::vector<TransportCase>& cases() {
  static const std::vector<TransportCase> table = {
      {"Default", {}, {"1", "2"}, nullptr, nullptr},
      {"Xyz", {"--xyz", "41.24,21.26,1.93"}, {"1", "1"}, nullptr, nullptr},
      {"Counts", {"--counts", "1,2,3,4"}, {"1", "1"}, nullptr, nullptr},
      {"IdentityAndAmbient", {"--model", "7", "--id-text", "ABC", "--ambient", "0"}, {"1", "1"}, nullptr, nullptr},
      {"OtherProductId", {"--product-id", "0x4321"}, {"0x4321", "1"}, nullptr, nullptr},
      {"NoiseWithSeed", {"--noise", "1", "--seed", "42"}, {"1", "4"}, nullptr, nullptr},
      {"Scene", {"--scene", sceneFile()}, {"1", "3"}, nullptr, nullptr},
      {"IntegrationTime", {"--measure-ms", "300", "--ambient-ms", "100"}, {"1", "1"}, nullptr, nullptr},
      {"Absent", {"--product-id", "0x4321"}, {"1", "1"}, "", "startup"},
      {"Busy", {"--fault", "busy"}, {"1", "1"}, "busy", "startup"},
      {"ThirdConnectionBusy", {"--fault", "busy:claim:3"}, {"1", "1"}, "busy", "xyz"},
      {"OpenStalled", {"--fault", "stall:open"}, {"1", "1"}, "stall:open", "startup"},
      {"OpenUnanswered", {"--fault", "no-answer:open"}, {"1", "1"}, "no-answer:open", "startup"},
      {"UnplugAtOpen", {"--fault", "unplug:open:3"}, {"1", "1"}, "unplug:open", "xyz"},
      {"RequestRejected", {"--fault", "reject-request:measure"}, {"1", "1"}, "reject-request:measure", "xyz"},
      {"MeasureUnanswered", {"--fault", "no-answer:measure"}, {"1", "1"}, "no-answer:measure", "xyz"},
      {"IdentityStalled", {"--fault", "stall:identity"}, {"1", "1"}, "stall:identity", "startup"},
      {"ShortAmbient", {"--fault", "short-reply:ambient"}, {"1", "1"}, "short-reply:ambient", "ambient"},
      {"LongIdText", {"--fault", "long-reply:id-text"}, {"1", "1"}, "long-reply:id-text", "startup"},
      {"BadStatusSetup", {"--fault", "bad-status:setup"}, {"1", "1"}, "bad-status:setup", "xyz"},
      {"UnplugDuringMeasure", {"--fault", "unplug:measure"}, {"1", "1"}, "unplug:measure", "xyz"},
      {"BadChecksumCalibration",
       {"--fault", "bad-checksum:calibration"},
       {"1", "1"},
       "bad-checksum:calibration",
       "xyz"},
      {"BadChecksumSetup", {"--fault", "bad-checksum:setup:2"}, {"1", "3"}, "bad-checksum:setup", "xyz"},
  };
  return table;
}

std::ostream& operator<<(std::ostream& out, const TransportCase& c) { return out << c.name; }

class StandinTest : public ::testing::TestWithParam<TransportCase> {};

TEST_P(StandinTest, AnswersAsTheUmockdevTransportDoes) {
  const TransportCase& c = GetParam();
  const Result standin = throughStandin(c.options, c.arguments);
  std::vector<std::string> command{kHost};
  command.insert(command.end(), c.arguments.begin(), c.arguments.end());
  const Result umockdev = emulate(c.options, command);
  EXPECT_EQ(standin.output, umockdev.output);
  EXPECT_EQ(standin.status, umockdev.status) << standin.output;
  if (c.fault == nullptr) {
    EXPECT_EQ(standin.status, 0) << standin.output;
    EXPECT_EQ(lastLine(standin.output).rfind("ambient ", 0), 0u) << standin.output;
    return;
  }
  char expected[64];
  std::snprintf(expected, sizeof expected, "error %s 0x%08x flag 1", c.call,
                static_cast<unsigned>(zeltest::hostCodeFor(c.fault)));
  EXPECT_EQ(standin.status, 1) << standin.output;
  EXPECT_EQ(lastLine(standin.output), expected) << standin.output;
}

INSTANTIATE_TEST_SUITE_P(Transports, StandinTest, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

size_t occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
    ++count;
  }
  return count;
}

// Options that zel-emulate refuses, set by hand: the host's libusb_init
// fails at each start, says why, and the host goes on.
struct RefusedCase {
  const char* name;
  std::vector<std::string> options;
  const char* reason;  // what stderr says after "libusb stand-in: ZEL_EMULATE_OPTIONS: "
};

const RefusedCase kRefusedCases[] = {
    {"ValueOutOfRange", {"--model", "256"}, "--model wants a number from 0 to 255"},
    {"UnknownOption", {"--colour=red"}, "unknown option '--colour'"},
    {"GivenTwice", {"--model", "1", "--model", "2"}, "--model given twice"},
    {"MissingValue", {"--seed"}, "option '--seed' needs a value"},
    {"FlagWithValue", {"--replay-timing=yes"}, "--replay-timing takes no value"},
    {"UnreadableFault", {"--fault", "melt"}, "cannot read fault 'melt': unknown fault kind 'melt'"},
    {"ColourOutOfRange", {"--xyz", "1e9,1e9,1e9"}, "--xyz 1e+09,1e+09,1e+09: cannot show this colour"},
    {"Help", {"--help"}, "--help shows nothing here"},
};

std::ostream& operator<<(std::ostream& out, const RefusedCase& c) { return out << c.name; }

class StandinRefusalTest : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(StandinRefusalTest, FailsEveryLibusbInitAndLeavesTheHostRunning) {
  const RefusedCase& c = GetParam();
  const Result result = throughStandin(c.options, {}, kStartupTwice);
  EXPECT_EQ(result.status, 0) << result.output;
  char failed[64];
  for (int attempt = 1; attempt <= 2; ++attempt) {
    std::snprintf(failed, sizeof failed, "startup %d failed 0x%08x flag 1\n", attempt,
                  static_cast<unsigned>(ZEL_ERR_USB_INIT_FAILED));
    EXPECT_EQ(occurrences(result.output, failed), 1u) << result.output;
  }
  EXPECT_EQ(occurrences(result.output, "host still running\n"), 1u) << result.output;
  // One line for each libusb_init, each naming what is wrong.
  EXPECT_EQ(occurrences(result.output, std::string("libusb stand-in: ZEL_EMULATE_OPTIONS: ") + c.reason), 2u)
      << result.output;
}

INSTANTIATE_TEST_SUITE_P(Options, StandinRefusalTest, ::testing::ValuesIn(kRefusedCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The same host with options that can be used starts both times: the
// failures above are the options' doing.
TEST(StandinRefusal, UsableOptionsStartTheSameHost) {
  const Result result = throughStandin({"--model", "7", "--fault", "none", "--fault", "none"}, {}, kStartupTwice);
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(result.output, "startup 1 worked\nstartup 2 worked\nhost still running\n");
}

// The host developer's own host sees the failure as any other of
// ZEL_Startup, through ZEL_GetDetailedError.
TEST(StandinRefusal, TheHostProgramReportsTheInitFailure) {
  const Result result = throughStandin({"--ambient", "65536"}, {"1", "1"});
  char expected[64];
  std::snprintf(expected, sizeof expected, "error startup 0x%08x flag 1",
                static_cast<unsigned>(ZEL_ERR_USB_INIT_FAILED));
  EXPECT_EQ(result.status, 1) << result.output;
  EXPECT_EQ(lastLine(result.output), expected) << result.output;
  EXPECT_NE(result.output.find("libusb stand-in: ZEL_EMULATE_OPTIONS: --ambient wants a number from 0 to 65535"),
            std::string::npos)
      << result.output;
}

// Every libusb call that libzel.so.1 imports is one that the stand-in
// serves; a new one would find nothing behind it. (The stand-in serves
// zel-read's device list on Windows too.)
TEST(StandinCoverage, ServesEveryLibusbCallThatTheLibraryImports) {
  const Result imported =
      runProcess({"sh", "-c", "nm -D --undefined-only '" ZEL_LIBRARY_PATH "' | awk '/libusb_/ {print $2}' | sort"});
  const Result served = runProcess(
      {"sh", "-c", "nm -D --defined-only '" STANDIN_DIR "/libusb-1.0.so.0' | awk '$3 ~ /^libusb_/ {print $3}' | sort"});
  ASSERT_EQ(imported.status, 0) << imported.output;
  ASSERT_EQ(served.status, 0) << served.output;
  ASSERT_NE(imported.output, "");
  std::istringstream servedNames(served.output);
  std::set<std::string> servedSet;
  for (std::string name; std::getline(servedNames, name);) servedSet.insert(name);
  std::istringstream importedNames(imported.output);
  for (std::string name; std::getline(importedNames, name);) {
    EXPECT_EQ(servedSet.count(name), 1u) << name << " is imported but not served";
  }
}

}  // namespace
