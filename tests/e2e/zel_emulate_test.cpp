// zel-emulate as a host developer uses it: a program of theirs, run as a
// child with the emulated instrument attached.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "zel_config.h"

namespace {

struct Result {
  int status;
  std::string output;  // stdout and stderr together
};

// Runs a program to its end and collects what it printed.
Result runProcess(const std::vector<std::string>& args) {
  char outputPath[] = "/tmp/zel-emulate-test-XXXXXX";
  const int outputFd = mkstemp(outputPath);
  EXPECT_GE(outputFd, 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, outputFd, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, outputFd, STDERR_FILENO);
  std::vector<char*> argv;
  for (const std::string& arg : args) {
    argv.push_back(const_cast<char*>(arg.c_str()));
  }
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawnError = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(outputFd);
  Result result{-1, ""};
  if (spawnError == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
  }
  std::ifstream file(outputPath);
  std::stringstream text;
  text << file.rdbuf();
  result.output = text.str();
  unlink(outputPath);
  return result;
}

std::string hexId(unsigned id) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04x", id);
  return text;
}

const std::string kEmulate = ZEL_EMULATE_PATH;
const std::string kHost = HOST_PROGRAM_PATH;
const std::string kProductId = hexId(ZEL_CONFIG_DEFAULT_PRODUCT_ID);

Result emulate(std::vector<std::string> options, const std::vector<std::string>& command) {
  options.insert(options.begin(), kEmulate);
  options.push_back("--");
  options.insert(options.end(), command.begin(), command.end());
  return runProcess(options);
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream stream(text);
  std::string line;
  while (std::getline(stream, line)) {
    result.push_back(line);
  }
  return result;
}

size_t countLines(const std::vector<std::string>& all, const std::string& prefix) {
  size_t count = 0;
  for (const std::string& line : all) {
    count += line.rfind(prefix, 0) == 0 ? 1 : 0;
  }
  return count;
}

struct ExitCase {
  const char* name;
  const char* script;
  int status;
};

const ExitCase kExitCases[] = {
    {"Success", "exit 0", 0},
    {"Failure", "exit 7", 7},
    {"HighestStatus", "exit 255", 255},
    {"KilledByTerm", "kill -TERM $$", 128 + 15},
    {"KilledByKill", "kill -KILL $$", 128 + 9},
};

std::ostream& operator<<(std::ostream& out, const ExitCase& param) { return out << param.name; }

class ExitStatusTest : public ::testing::TestWithParam<ExitCase> {};

TEST_P(ExitStatusTest, IsTheChildsOwn) {
  const Result result = emulate({}, {"sh", "-c", GetParam().script});
  EXPECT_EQ(result.status, GetParam().status) << result.output;
}

INSTANTIATE_TEST_SUITE_P(ZelEmulate, ExitStatusTest, ::testing::ValuesIn(kExitCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ZelEmulate, ChildSeesThePreloadAndTheTestbed) {
  const Result result = emulate({}, {"sh", "-c", "echo \"$LD_PRELOAD\"; test -d \"$UMOCKDEV_DIR\" && echo testbed"});
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_NE(result.output.find("libumockdev-preload.so.0"), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("testbed"), std::string::npos) << result.output;
}

TEST(ZelEmulate, CommandThatDoesNotExistGives127) {
  const Result result = emulate({}, {"/nonexistent/zel-host"});
  EXPECT_EQ(result.status, 127);
  EXPECT_NE(result.output.find("cannot run"), std::string::npos) << result.output;
}

TEST(ZelEmulate, HostProgramStartsAndReadsWhatWasAskedFor) {
  const Result result = emulate({"--model", "7", "--id-text", "AB-1", "--xyz", "50,60,70", "--ambient", "4321"},
                                {kHost, kProductId, "2"});
  ASSERT_EQ(result.status, 0) << result.output;
  const std::vector<std::string> output = lines(result.output);
  ASSERT_EQ(output.size(), 4u) << result.output;
  EXPECT_EQ(output[0], "info model=7 id=AB-1    ");
  for (size_t reading = 1; reading <= 2; ++reading) {
    long x = 0, y = 0, z = 0;
    ASSERT_EQ(std::sscanf(output[reading].c_str(), "xyz %ld %ld %ld", &x, &y, &z), 3) << output[reading];
    // The instrument's counts are whole numbers, so the reading lands
    // within a few thousandths of the target.
    EXPECT_NEAR(x, 50000, 10);
    EXPECT_NEAR(y, 60000, 10);
    EXPECT_NEAR(z, 70000, 10);
  }
  EXPECT_EQ(output[3], "ambient 4321");
}

TEST(ZelEmulate, LibusbFindsNothingToWarnAbout) {
  setenv("LIBUSB_DEBUG", "3", 1);  // warnings and errors
  const Result result = emulate({}, {kHost, kProductId});
  unsetenv("LIBUSB_DEBUG");
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(result.output.find("libusb:"), std::string::npos) << result.output;
}

TEST(ZelEmulate, ProductIdOptionDecidesWhichInstrumentIsThere) {
  const Result other = emulate({"--product-id", "0x4321"}, {kHost, kProductId});
  EXPECT_EQ(other.status, 1);
  EXPECT_EQ(other.output, "error startup 0x00010012 flag 1\n");
  const Result same = emulate({"--product-id", "0x4321"}, {kHost, "0x4321"});
  EXPECT_EQ(same.status, 0) << same.output;
}

struct FaultCase {
  const char* name;
  std::vector<std::string> faults;
  const char* error;  // the host program's last line
};

const FaultCase kFaultCases[] = {
    {"Busy", {"--fault", "busy"}, "error startup 0x00010013 flag 1"},
    {"OpenRequestStalled", {"--fault", "stall:open"}, "error startup 0x00010014 flag 1"},
    {"SecondOpenRequestStalled", {"--fault", "stall:open:2:1"}, "error startup 0x00010014 flag 1"},
    {"ThirdConnectionBusy", {"--fault=busy:claim:3"}, "error xyz 0x00010013 flag 1"},
    {"BadChecksum", {"--fault", "bad-checksum:calibration"}, "error xyz 0x00010015 flag 1"},
    {"UnplugDuringMeasure", {"--fault", "unplug:measure"}, "error xyz 0x00010005 flag 1"},
    {"TwoFaultsFirstHits",
     {"--fault", "short-reply:ambient", "--fault", "reject-request:measure:2"},
     "error ambient 0x00010005 flag 1"},
    {"TwoFaultsSecondHits",
     {"--fault", "short-reply:ambient", "--fault", "reject-request:measure"},
     "error xyz 0x00010003 flag 1"},
};

std::ostream& operator<<(std::ostream& out, const FaultCase& param) { return out << param.name; }

class FaultOptionTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FaultOptionTest, ReachesTheHostAsItsErrorCode) {
  const Result result = emulate(GetParam().faults, {kHost, kProductId});
  EXPECT_EQ(result.status, 1) << result.output;
  const std::vector<std::string> output = lines(result.output);
  ASSERT_FALSE(output.empty());
  EXPECT_EQ(output.back(), GetParam().error) << result.output;
}

INSTANTIATE_TEST_SUITE_P(ZelEmulate, FaultOptionTest, ::testing::ValuesIn(kFaultCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ZelEmulate, LogHasOneLinePerExchange) {
  char logPath[] = "/tmp/zel-emulate-log-XXXXXX";
  const int fd = mkstemp(logPath);
  ASSERT_GE(fd, 0);
  close(fd);
  const Result result = emulate({"--counts", "1,2,3,4", "--log", logPath}, {kHost, kProductId});
  ASSERT_EQ(result.status, 0) << result.output;
  std::ifstream file(logPath);
  std::stringstream text;
  text << file.rdbuf();
  unlink(logPath);
  const std::vector<std::string> log = lines(text.str());

  // Start (two connections), one reading, one ambient level.
  EXPECT_EQ(countLines(log, "connect"), 4u) << text.str();
  EXPECT_EQ(countLines(log, "disconnect"), 4u) << text.str();
  EXPECT_EQ(countLines(log, "control type=0x41 request=2 value=2 index=0 length=0 -> ok"), 4u) << text.str();
  // id-text, identity, calibration, setup, measure, ambient.
  EXPECT_EQ(countLines(log, "bulk-out ep=0x01 "), 6u) << text.str();
  EXPECT_EQ(countLines(log, "bulk-in ep=0x81 "), 6u) << text.str();
  // Connect, claim, control, release and disconnect of each connection,
  // and the twelve transfers: nothing else.
  EXPECT_EQ(log.size(), 5u * 4 + 12u) << text.str();
  EXPECT_NE(text.str().find("len=13 d2"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("00 08 00 01 00 02 00 03 00 04 -> ok"), std::string::npos) << text.str();
}

struct UsageCase {
  const char* name;
  std::vector<std::string> args;
};

const UsageCase kUsageCases[] = {
    {"NoCommand", {"--model", "3"}},
    {"NothingAfterSeparator", {"--"}},
    {"ModelTooLarge", {"--model", "256", "--", "true"}},
    {"IdTextTooLong", {"--id-text", "123456789", "--", "true"}},
    {"UnknownFault", {"--fault", "melt", "--", "true"}},
    {"FaultWithZeroFrom", {"--fault", "stall:open:0", "--", "true"}},
    {"XyzNotThree", {"--xyz", "1,2", "--", "true"}},
    {"CountsTooLarge", {"--counts", "1,2,3,65536", "--", "true"}},
    {"NegativeAmbient", {"--ambient", "-1", "--", "true"}},
    {"UnknownOption", {"--colour", "red", "--", "true"}},
    {"MissingValue", {"--log"}},
};

std::ostream& operator<<(std::ostream& out, const UsageCase& param) { return out << param.name; }

class UsageErrorTest : public ::testing::TestWithParam<UsageCase> {};

TEST_P(UsageErrorTest, ExitsWithTwoAndRunsNothing) {
  std::vector<std::string> args = GetParam().args;
  args.insert(args.begin(), kEmulate);
  const Result result = runProcess(args);
  EXPECT_EQ(result.status, 2) << result.output;
  EXPECT_NE(result.output.find("zel-emulate: "), std::string::npos) << result.output;
}

INSTANTIATE_TEST_SUITE_P(ZelEmulate, UsageErrorTest, ::testing::ValuesIn(kUsageCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ZelEmulate, HelpExplainsEveryOptionAndTheFaultSyntax) {
  const Result result = runProcess({kEmulate, "--help"});
  EXPECT_EQ(result.status, 0);
  for (const char* word : {"--product-id", "--model", "--id-text", "--xyz", "--counts", "--ambient", "--fault", "--log",
                           "KIND[:TARGET[:FROM[:COUNT]]]", "no-answer", "busy", "measure", "open"}) {
    EXPECT_NE(result.output.find(word), std::string::npos) << word;
  }
}

TEST(ZelEmulate, AnyProgramCanBeTheHostPythonForExample) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "python3 cannot load a library built with AddressSanitizer";
#endif
  const std::string script =
      "import ctypes, sys\n"
      "zel = ctypes.CDLL(sys.argv[1])\n"
      "info = ctypes.create_string_buffer(12)\n"
      "level = ctypes.c_uint16()\n"
      "ok = zel.ZEL_Startup(info, int(sys.argv[2], 0)) and zel.ZEL_ReadAmbientLightLevel(ctypes.byref(level))\n"
      "print(ok, info.raw[4:12].decode(), level.value)\n";
  const Result result = emulate({"--ambient", "77"}, {"python3", "-c", script, ZEL_LIBRARY_PATH, kProductId});
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(result.output, "1 EMULATED 77\n");
}

}  // namespace
