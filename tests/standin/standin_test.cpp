// The libusb stand-in against the shipped libzel.so.1, with no umockdev:
// the same host program, the same zel-emulate options, and the same
// answers as through real libusb on the umockdev transport, line for line,
// and the error codes of the one fault table.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/emulate_run.h"
#include "tests/fault_codes.h"

namespace {

using zel::e2e::emulate;
using zel::e2e::Result;
using zel::e2e::runProcess;

const std::string kHost = HOST_PROGRAM_PATH;

// The host program with the stand-in in front of libusb, configured by
// zel-emulate's options in ZEL_EMULATE_OPTIONS, one a line.
Result throughStandin(const std::vector<std::string>& options, const std::vector<std::string>& arguments) {
  std::string joined;
  for (const std::string& option : options) {
    joined += (joined.empty() ? "" : "\n") + option;
  }
  std::vector<std::string> command{"env", "LD_LIBRARY_PATH=" STANDIN_DIR, "ZEL_EMULATE_OPTIONS=" + joined, kHost};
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

// Every libusb call that libzel.so.1 imports is one that the stand-in
// serves; a new one would find nothing behind it.
TEST(StandinCoverage, ServesEveryLibusbCallThatTheLibraryImports) {
  const Result imported =
      runProcess({"sh", "-c", "nm -D --undefined-only '" ZEL_LIBRARY_PATH "' | awk '/libusb_/ {print $2}' | sort"});
  const Result served = runProcess(
      {"sh", "-c", "nm -D --defined-only '" STANDIN_DIR "/libusb-1.0.so.0' | awk '$3 ~ /^libusb_/ {print $3}' | sort"});
  ASSERT_EQ(imported.status, 0) << imported.output;
  ASSERT_EQ(served.status, 0) << served.output;
  ASSERT_NE(imported.output, "");
  EXPECT_EQ(imported.output, served.output);
}

}  // namespace
