// zel-emulate as a host developer uses it: a program of theirs, run as a
// child with the emulated instrument attached.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/emulate_run.h"
#include "tests/fault_codes.h"
#include "zel_config.h"

// posix_spawn takes the environment as an argument; the FIFO test at the end passes this one, so
// that zel-emulate starts with the test's own variables.
extern char** environ;

namespace {

using zel::e2e::emulate;
using zel::e2e::hexId;
using zel::e2e::Result;
using zel::e2e::runProcess;

// Kept as std::string, not as bare macros, so that the paths can be joined into shell scripts as
// well as put into argument lists.
const std::string kEmulate = ZEL_EMULATE_PATH;
const std::string kHost = HOST_PROGRAM_PATH;
const std::string kCounter = SIGNAL_COUNTER_PATH;
const std::string kProductId = hexId(ZEL_CONFIG_DEFAULT_PRODUCT_ID);

// Splits at newlines and drops them. A final newline adds no empty entry: "a\nb\n" gives two lines
// and "" gives none, so a caller has to rule out an empty result before it uses back().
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
    // rfind with position 0 can match at the start of the line and nowhere else, so counting
    // "connect" leaves the "disconnect" lines out.
    count += line.rfind(prefix, 0) == 0 ? 1 : 0;
  }
  return count;
}

// A shell script to run as the command, and the status zel-emulate should then end with. Death by
// a signal is reported as a shell does it, 128 plus the signal's number.
struct ExitCase {
  const char* name;
  const char* script;
  int status;
};

// $$ is the shell's own process id, so the last two scripts kill the command itself: TERM gives
// 128 + 15 = 143 and KILL 128 + 9 = 137. 255 is the highest status that fits the eight bits an
// exit status has.
const ExitCase kExitCases[] = {
    {"Success", "exit 0", 0},
    {"Failure", "exit 7", 7},
    {"HighestStatus", "exit 255", 255},
    {"KilledByTerm", "kill -TERM $$", 128 + 15},
    {"KilledByKill", "kill -KILL $$", 128 + 9},
};

// GoogleTest prints a parameter with this operator when a case fails; without it the message would
// show the struct as raw bytes.
std::ostream& operator<<(std::ostream& out, const ExitCase& param) { return out << param.name; }

class ExitStatusTest : public ::testing::TestWithParam<ExitCase> {};

TEST_P(ExitStatusTest, IsTheChildsOwn) {
  const Result result = emulate({}, {"sh", "-c", GetParam().script});
  EXPECT_EQ(result.status, GetParam().status) << result.output;
}

// The lambda makes the case's name the end of the test's name. GoogleTest wants these unique and
// made of letters and digits, so a new row needs a name of that kind.
INSTANTIATE_TEST_SUITE_P(ZelEmulate, ExitStatusTest, ::testing::ValuesIn(kExitCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ZelEmulate, ChildSeesThePreloadAndTheTestbed) {
  // The dollar signs are for the child's shell, so the values printed are those the child was
  // given. The && makes a missing testbed directory show in the exit status too.
  const Result result = emulate({}, {"sh", "-c", "echo \"$LD_PRELOAD\"; test -d \"$UMOCKDEV_DIR\" && echo testbed"});
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_NE(result.output.find("libumockdev-preload.so.0"), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("testbed"), std::string::npos) << result.output;
}

TEST(ZelEmulate, CommandThatDoesNotExistGives127) {
  const Result result = emulate({}, {"/nonexistent/zel-host"});
  // 127 is what a shell returns for a command it cannot find, so scripts can treat zel-emulate
  // like one.
  EXPECT_EQ(result.status, 127);
  EXPECT_NE(result.output.find("cannot run"), std::string::npos) << result.output;
}

TEST(ZelEmulate, HostProgramStartsAndReadsWhatWasAskedFor) {
  const Result result = emulate({"--model", "7", "--id-text", "AB-1", "--xyz", "50,60,70", "--ambient", "4321"},
                                {kHost, kProductId, "2"});
  // A failed run prints fewer lines, so the status is asserted before the output is indexed. The
  // argument "2" asks for two readings: one info line, two xyz lines and one ambient line make the
  // four expected below.
  ASSERT_EQ(result.status, 0) << result.output;
  const std::vector<std::string> output = lines(result.output);
  ASSERT_EQ(output.size(), 4u) << result.output;
  // The id text fills eight characters, so the four of "AB-1" are followed by four spaces.
  EXPECT_EQ(output[0], "info model=7 id=AB-1    ");
  for (size_t reading = 1; reading <= 2; ++reading) {
    long x = 0, y = 0, z = 0;
    // sscanf returns how many numbers it converted; anything but 3 means the line is not a whole
    // reading, and x, y and z would keep their zeros. They are in thousandths: 50 on the command
    // line is 50000 here.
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
  // Removed right after the run and before the checks, so that later tests in this process do not
  // start with libusb's messages turned on.
  unsetenv("LIBUSB_DEBUG");
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(result.output.find("libusb:"), std::string::npos) << result.output;
}

TEST(ZelEmulate, ProductIdOptionDecidesWhichInstrumentIsThere) {
  // The instrument has id 0x4321 while the host looks for the default one, so start-up finds no
  // device. The second run gives both sides the same id, which shows that the option moved the
  // instrument and did not just break it.
  const Result other = emulate({"--product-id", "0x4321"}, {kHost, kProductId});
  EXPECT_EQ(other.status, 1);
  EXPECT_EQ(other.output, "error startup 0x00010012 flag 1\n");
  const Result same = emulate({"--product-id", "0x4321"}, {kHost, "0x4321"});
  EXPECT_EQ(same.status, 0) << same.output;
}

// The host program's last line names the call that failed and the code,
// which the one table of fault codes gives for the fault that hits.
struct FaultCase {
  const char* name;
  // Whole command-line arguments, not bare fault names, so that a row can use the "--fault=..."
  // form or give the option twice.
  std::vector<std::string> faults;
  const char* call;  // as the host program names it
  // The key for the code table, kept apart from the option because that may add FROM and COUNT or
  // name the target by its opcode: "stall:open:2:1" is looked up as "stall:open".
  const char* hits;  // the fault that makes it fail
};

// Rows with a FROM rest on the order of the host's connections. Start-up makes two, so a second
// stalled open request still fails "startup", while the third claim belongs to the reading and
// fails "xyz". In TwoFaultsFirstHits the host takes one reading, so the measure fault set from the
// second request is not reached and the ambient one hits; without the ":2" the reading fails
// first.
const FaultCase kFaultCases[] = {
    {"Busy", {"--fault", "busy"}, "startup", "busy"},
    {"OpenRequestStalled", {"--fault", "stall:open"}, "startup", "stall:open"},
    {"SecondOpenRequestStalled", {"--fault", "stall:open:2:1"}, "startup", "stall:open"},
    {"ThirdConnectionBusy", {"--fault=busy:claim:3"}, "xyz", "busy"},
    {"BadChecksum", {"--fault", "bad-checksum:calibration"}, "xyz", "bad-checksum:calibration"},
    {"UnplugDuringMeasure", {"--fault", "unplug:measure"}, "xyz", "unplug:measure"},
    {"HexOpcodeTarget", {"--fault", "stall:0xD2"}, "xyz", "stall:measure"},
    {"TwoFaultsFirstHits",
     {"--fault", "short-reply:ambient", "--fault", "reject-request:measure:2"},
     "ambient",
     "short-reply:ambient"},
    {"TwoFaultsSecondHits",
     {"--fault", "short-reply:ambient", "--fault", "reject-request:measure"},
     "xyz",
     "reject-request:measure"},
};

std::ostream& operator<<(std::ostream& out, const FaultCase& param) { return out << param.name; }

class FaultOptionTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FaultOptionTest, ReachesTheHostAsItsErrorCode) {
  const FaultCase& c = GetParam();
  const Result result = emulate(c.faults, {kHost, kProductId});
  EXPECT_EQ(result.status, 1) << result.output;
  const std::vector<std::string> output = lines(result.output);
  // back() on an empty vector is undefined, so a run that printed nothing has to stop the test
  // here.
  ASSERT_FALSE(output.empty());
  char expected[64];
  // The code is padded to eight hex digits as the host prints it, for example 0x00010012. The cast
  // gives %x the unsigned argument it requires.
  std::snprintf(expected, sizeof expected, "error %s 0x%08x flag 1", c.call,
                static_cast<unsigned>(zeltest::hostCodeFor(c.hits)));
  EXPECT_EQ(output.back(), expected) << result.output;
}

INSTANTIATE_TEST_SUITE_P(ZelEmulate, FaultOptionTest, ::testing::ValuesIn(kFaultCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ZelEmulate, LogHasOneLinePerExchange) {
  // mkstemp writes the chosen name over the X's, so this has to be a writable array and not a
  // pointer to a literal.
  char logPath[] = "/tmp/zel-emulate-log-XXXXXX";
  const int fd = mkstemp(logPath);
  ASSERT_GE(fd, 0);
  // Just the name is needed from here on: zel-emulate opens the log by its path.
  close(fd);
  const Result result = emulate({"--counts", "1,2,3,4", "--log", logPath}, {kHost, kProductId});
  ASSERT_EQ(result.status, 0) << result.output;
  std::ifstream file(logPath);
  std::stringstream text;
  text << file.rdbuf();
  // The text is in memory by now, so the file can go before a failing check could end the test.
  unlink(logPath);
  const std::vector<std::string> log = lines(text.str());

  // Start (two connections), one reading, one ambient level.
  EXPECT_EQ(countLines(log, "connect"), 4u) << text.str();
  // One reading and one ambient level take a connection apiece on top of start-up's two, which
  // makes four; the open request is sent once in each, hence the same number below.
  EXPECT_EQ(countLines(log, "disconnect"), 4u) << text.str();
  EXPECT_EQ(countLines(log, "control type=0x41 request=2 value=2 index=0 length=0 -> ok"), 4u) << text.str();
  // id-text, identity, calibration, setup, measure, ambient.
  EXPECT_EQ(countLines(log, "bulk-out ep=0x01 "), 6u) << text.str();
  EXPECT_EQ(countLines(log, "bulk-in ep=0x81 "), 6u) << text.str();
  // Connect, claim, control, release and disconnect of each connection,
  // and the twelve transfers: nothing else.
  EXPECT_EQ(log.size(), 5u * 4 + 12u) << text.str();
  // The measure request, opcode d2, with its frame length; the next check finds the four counts in
  // the reply, two bytes apiece with the high byte first, so that 4 appears as 00 04.
  EXPECT_NE(text.str().find("len=13 d2"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("00 08 00 01 00 02 00 03 00 04 -> ok"), std::string::npos) << text.str();
}

// Every bad command line: what zel-emulate says and its exit status.
// COMMAND stands for a command that would print a marker: it must never run.
struct UsageCase {
  const char* name;
  // Without the program's path, which the test puts in front. A last argument that is exactly
  // "COMMAND" is replaced by a real command; other rows are run as they stand.
  std::vector<std::string> args;
  const char* message;  // part of what zel-emulate prints
  int status;
};

// Longer than the placeholder on purpose: messages such as "missing '-- COMMAND'" contain COMMAND,
// but not this text, so finding it means that the command ran.
const char* const kRan = "COMMAND-RAN";

const UsageCase kUsageCases[] = {
    {"NoCommand", {"--model", "3"}, "missing '-- COMMAND'", 2},
    {"NothingAfterSeparator", {"--"}, "no COMMAND after --", 2},
    {"UnknownOption", {"--colour", "red", "--", "COMMAND"}, "unknown option '--colour'", 2},
    {"UnknownShortOption", {"-x", "1", "--", "COMMAND"}, "unknown option '-x'", 2},
    {"MissingValue", {"--log"}, "option '--log' needs a value", 2},
    {"UnknownOptionLast", {"--colour"}, "unknown option '--colour'", 2},
    {"UnknownWordBeforeTheSeparator", {"colour", "--", "COMMAND"}, "unknown option 'colour'", 2},
    // The separator forgotten: where the program goes, with the words given.
    {"ProgramWithoutTheSeparator",
     {"zel-read", "info"},
     "unknown option 'zel-read'; the program to run goes after --: zel-emulate [options] -- zel-read info",
     2},
    {"ProgramWithoutTheSeparatorAfterOptions",
     {"--model", "3", "zel-read", "xyz", "--count", "2"},
     "unknown option 'zel-read'; the program to run goes after --: zel-emulate [options] -- zel-read xyz --count 2",
     2},
    {"UnknownOptionWithItsValue", {"--colour=red", "--", "COMMAND"}, "unknown option '--colour'", 2},
    {"SeparatorIsNoValue", {"--log", "--", "--", "COMMAND"}, "option '--log' needs a value", 2},
    {"SeparatorIsNoSceneFile", {"--scene", "--", "COMMAND"}, "option '--scene' needs a value", 2},
    {"ControlEmpty", {"--control=", "--", "COMMAND"}, "--control wants a path", 2},
    // Each option once, but --fault.
    {"OptionGivenTwice", {"--model", "3", "--model", "4", "--", "COMMAND"}, "--model given twice", 2},
    {"ShortAndLongGivenTwice", {"-v", "--verbose", "--", "COMMAND"}, "--verbose given twice", 2},
    {"NoiseGivenTwice", {"--noise", "1", "--noise=2", "--", "COMMAND"}, "--noise given twice", 2},
    {"FlagWithValue", {"--replay-timing=yes", "--", "COMMAND"}, "--replay-timing takes no value", 2},
    {"HelpWithValue", {"--help=all", "--", "COMMAND"}, "--help takes no value", 2},
    {"ControlPathTaken", {"--control", "/dev/null", "--", "COMMAND"}, "--control /dev/null: File exists", 125},
    // A link at the top of the file system, as an unset variable in
    // "$XDG_RUNTIME_DIR/zel.control" makes it, would be every user's.
    {"ControlAtTheTop", {"--control", "/zel.control", "--", "COMMAND"}, "--control /zel.control: at the top", 2},
    {"ControlIsTheTop", {"--control", "/", "--", "COMMAND"}, "--control /: at the top", 2},
    {"ControlAtTheTopThroughDots",
     {"--control", "/tmp/..//zel.control", "--", "COMMAND"},
     "--control /tmp/..//zel.control: at the top",
     2},
    {"SceneWithoutEnd", {"--scene", "/dev/zero", "--", "COMMAND"}, "is larger than 16777216 bytes", 2},
    {"SceneIsAFolder", {"--scene", "/", "--", "COMMAND"}, "--scene: cannot read /: Is a directory", 2},
    {"ModelTooLarge", {"--model", "256", "--", "COMMAND"}, "--model wants a number from 0 to 255", 2},
    {"ModelNegative", {"--model", "-1", "--", "COMMAND"}, "--model wants a number from 0 to 255", 2},
    {"ModelWithSpace", {"--model", " 11", "--", "COMMAND"}, "--model wants a number from 0 to 255", 2},
    {"ModelOctalDigits", {"--model", "0o11", "--", "COMMAND"}, "--model wants a number from 0 to 255", 2},
    {"ProductIdTooLarge",
     {"--product-id", "0x10000", "--", "COMMAND"},
     "--product-id wants a number from 0 to 0xffff",
     2},
    {"ProductIdEmpty", {"--product-id=", "--", "COMMAND"}, "--product-id wants a number from 0 to 0xffff", 2},
    {"IdTextTooLong", {"--id-text", "123456789", "--", "COMMAND"}, "--id-text takes at most 8 bytes", 2},
    {"XyzNotThree", {"--xyz", "1,2", "--", "COMMAND"}, "--xyz wants three numbers, X,Y,Z", 2},
    {"XyzNotANumber", {"--xyz", "1,2,nan", "--", "COMMAND"}, "--xyz wants three numbers, X,Y,Z", 2},
    // The syntax of a scene line's xyz: no hex floats, spaces or plus signs.
    {"XyzHexFloat", {"--xyz", "0x1p6,1,1", "--", "COMMAND"}, "--xyz wants three numbers, X,Y,Z", 2},
    {"XyzLeadingSpace", {"--xyz", "1, 2,3", "--", "COMMAND"}, "--xyz wants three numbers, X,Y,Z", 2},
    {"XyzPlusSign", {"--xyz", "1,2,+3", "--", "COMMAND"}, "--xyz wants three numbers, X,Y,Z", 2},
    {"XyzInfinity", {"--xyz", "1,infinity,3", "--", "COMMAND"}, "--xyz wants three numbers, X,Y,Z", 2},
    {"CountsNotFour", {"--counts", "1,2,3", "--", "COMMAND"}, "--counts wants four numbers, C0,C1,C2,C3", 2},
    {"CountsTooLarge", {"--counts", "1,2,3,65536", "--", "COMMAND"}, "--counts wants four numbers from 0 to 65535", 2},
    {"XyzAndCounts",
     {"--xyz", "1,2,3", "--counts", "1,2,3,4", "--", "COMMAND"},
     "--xyz and --counts exclude each other",
     2},
    {"AmbientNegative", {"--ambient", "-1", "--", "COMMAND"}, "--ambient wants a number from 0 to 65535", 2},
    {"AmbientTooLarge", {"--ambient", "65536", "--", "COMMAND"}, "--ambient wants a number from 0 to 65535", 2},
    {"SceneUnreadable", {"--scene", "/nonexistent/scene", "--", "COMMAND"}, "cannot read /nonexistent/scene", 2},
    {"NoiseTooLarge", {"--noise", "11", "--", "COMMAND"}, "--noise wants a percentage from 0 to 10", 2},
    {"NoiseNegative", {"--noise", "-1", "--", "COMMAND"}, "--noise wants a percentage from 0 to 10", 2},
    {"NoiseInHex", {"--noise", "0x1", "--", "COMMAND"}, "--noise wants a percentage", 2},
    {"MeasureTimeNegative", {"--measure-ms", "-5", "--", "COMMAND"}, "--measure-ms wants a number", 2},
    {"AmbientTimeTooLong", {"--ambient-ms", "600001", "--", "COMMAND"}, "--ambient-ms wants a number", 2},
    {"SeedTooLarge", {"--seed", "18446744073709551616", "--", "COMMAND"}, "--seed wants a number", 2},
    {"SeedNegative", {"--seed", "-1", "--", "COMMAND"}, "--seed wants a number", 2},
    {"UnknownFault", {"--fault", "melt", "--", "COMMAND"}, "unknown fault kind 'melt'", 2},
    {"FaultTooManyParts", {"--fault", "stall:measure:1:2:3", "--", "COMMAND"}, "KIND[:TARGET[:FROM[:COUNT]]]", 2},
    {"FaultUnknownTarget", {"--fault", "stall:nowhere", "--", "COMMAND"}, "unknown fault target 'nowhere'", 2},
    {"FaultOpcodeTooLarge", {"--fault", "stall:0x100", "--", "COMMAND"}, "unknown fault target '0x100'", 2},
    {"FaultFromZero", {"--fault", "stall:open:0", "--", "COMMAND"}, "FROM is a number from 1", 2},
    {"FaultFromNegative", {"--fault", "stall:measure:-1", "--", "COMMAND"}, "FROM is a number from 1", 2},
    {"FaultCountNegative", {"--fault", "stall:measure:1:-1", "--", "COMMAND"}, "COUNT is a number from 0", 2},
    {"BusyAtACommand",
     {"--fault", "busy:measure", "--", "COMMAND"},
     "busy cannot happen at measure: claim takes busy",
     2},
    {"ChecksumOfTheMeasurement",
     {"--fault", "bad-checksum:measure", "--", "COMMAND"},
     "bad-checksum cannot happen at measure",
     2},
    {"ChecksumOfTheIdentity",
     {"--fault", "bad-checksum:identity", "--", "COMMAND"},
     "bad-checksum cannot happen at identity",
     2},
    {"ChecksumOfTheIdText",
     {"--fault", "bad-checksum:id-text", "--", "COMMAND"},
     "bad-checksum cannot happen at id-text",
     2},
    {"ChecksumOfTheAmbient",
     {"--fault", "bad-checksum:ambient", "--", "COMMAND"},
     "bad-checksum cannot happen at ambient",
     2},
    {"ChecksumAnywhere", {"--fault", "bad-checksum", "--", "COMMAND"}, "bad-checksum cannot happen at any", 2},
    {"StallAtTheClaim", {"--fault", "stall:claim", "--", "COMMAND"}, "stall cannot happen at claim", 2},
    {"UnplugAtTheClaim", {"--fault", "unplug:claim", "--", "COMMAND"}, "unplug cannot happen at claim", 2},
    {"ShortReplyToTheOpenRequest",
     {"--fault", "short-reply:open", "--", "COMMAND"},
     "short-reply cannot happen at open",
     2},
    {"UnwritableLog",
     {"--log", "/nonexistent/zel-emulate.log", "--", "COMMAND"},
     "cannot write /nonexistent/zel-emulate.log",
     125},
};

std::ostream& operator<<(std::ostream& out, const UsageCase& param) { return out << param.name; }

class UsageErrorTest : public ::testing::TestWithParam<UsageCase> {};

TEST_P(UsageErrorTest, SaysWhatIsWrongAndRunsNothing) {
  const UsageCase& c = GetParam();
  std::vector<std::string> args = c.args;
  // Goes to the front, so the last element is still the row's own last argument, and back() has
  // something to return even for a row without arguments.
  args.insert(args.begin(), kEmulate);
  if (args.back() == "COMMAND") {
    args.pop_back();
    // Turns "--model 256 -- COMMAND" into "--model 256 -- sh -c 'echo COMMAND-RAN'". The command
    // has to be one that would work, or the missing marker would prove nothing.
    args.insert(args.end(), {"sh", "-c", std::string("echo ") + kRan});
  }
  // runProcess gets the raw command line. emulate takes options and command separately, which
  // would not let a row leave out or misplace the separator.
  const Result result = runProcess(args);
  EXPECT_EQ(result.status, c.status) << result.output;
  EXPECT_NE(result.output.find(std::string("zel-emulate: ")), std::string::npos) << result.output;
  EXPECT_NE(result.output.find(c.message), std::string::npos) << result.output;
  EXPECT_EQ(result.output.find(kRan), std::string::npos) << result.output;
}

INSTANTIATE_TEST_SUITE_P(ZelEmulate, UsageErrorTest, ::testing::ValuesIn(kUsageCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ZelEmulate, HelpExplainsEveryOptionAndTheFaultSyntax) {
  // Run without a command: --help has to succeed where other command lines without one end with
  // status 2.
  const Result result = runProcess({kEmulate, "--help"});
  EXPECT_EQ(result.status, 0);
  for (const char* word : {"--product-id",
                           "--model",
                           "--id-text",
                           "--xyz",
                           "--counts",
                           "--ambient",
                           "--scene",
                           "--measure-ms",
                           "--ambient-ms",
                           "--noise",
                           "--seed",
                           "--fault",
                           "--log",
                           "--control",
                           "--verbose",
                           "--version",
                           "zel-emulate control",
                           "KIND[:TARGET[:FROM[:COUNT]]]",
                           "no-answer",
                           "busy",
                           "none",
                           "measure",
                           "open",
                           "16777216 bytes"}) {
    // Looks for single words, so the help can be reworded freely; the failure message names the
    // one that is gone.
    EXPECT_NE(result.output.find(word), std::string::npos) << word;
  }
}

// Gives a path at which nothing has been created yet, for callers that must create the entry
// themselves. mkstemp picks the unique part, its file is removed, and the suffix is added:
// something like /tmp/zel-emulate-test-Ab12Cd-scene. Whatever is made there is the caller's to
// remove.
std::string temporaryPath(const char* what) {
  char path[] = "/tmp/zel-emulate-test-XXXXXX";
  const int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  close(fd);
  unlink(path);
  return std::string(path) + "-" + what;
}

// A --control path is judged by the folder it leads to: a relative one
// from the top folder, or one through a link to it, is at the top too.
TEST(ZelEmulate, ControlPathLeadingToTheTopIsRefused) {
  const Result relative =
      runProcess({"sh", "-c", "cd / && exec \"$0\" --control zel.control -- echo " + std::string(kRan), kEmulate});
  EXPECT_EQ(relative.status, 2) << relative.output;
  EXPECT_NE(relative.output.find("--control zel.control: at the top of the file system"), std::string::npos)
      << relative.output;
  EXPECT_EQ(relative.output.find(kRan), std::string::npos) << relative.output;

  const std::string top = temporaryPath("top");
  ASSERT_EQ(symlink("/", top.c_str()), 0);
  const Result linked = runProcess({kEmulate, "--control", top + "/zel.control", "--", "echo", kRan});
  unlink(top.c_str());
  EXPECT_EQ(linked.status, 2) << linked.output;
  EXPECT_NE(linked.output.find("/zel.control: at the top of the file system"), std::string::npos) << linked.output;
  EXPECT_EQ(linked.output.find(kRan), std::string::npos) << linked.output;
}

// With "--" on the line, an unknown word is no forgotten separator.
TEST(ZelEmulate, UnknownWordBesideTheSeparatorGetsNoHintToAddOne) {
  const Result result = runProcess({kEmulate, "colour", "--", "true"});
  EXPECT_EQ(result.status, 2) << result.output;
  EXPECT_NE(result.output.find("unknown option 'colour'\n"), std::string::npos) << result.output;
  EXPECT_EQ(result.output.find("goes after --"), std::string::npos) << result.output;
}

// control and show answer --help (or -h) with their own usage, inside an
// emulation or outside one, and send nothing.
TEST(ZelEmulate, SubcommandsAnswerHelpWithTheirOwnUsage) {
  const struct {
    std::vector<std::string> words;
    const char* usage;
  } cases[] = {
      {{"control", "--help"}, "Usage: zel-emulate control [LINE...]"},
      {{"control", "-h"}, "Usage: zel-emulate control [LINE...]"},
      {{"control", "ambient 5", "--help"}, "Usage: zel-emulate control [LINE...]"},
      {{"show", "--help"}, "Usage: zel-emulate show R G B"},
      {{"show", "-h"}, "Usage: zel-emulate show R G B"},
  };
  unsetenv("ZEL_EMULATE_CONTROL");
  for (const auto& c : cases) {
    std::vector<std::string> outside = c.words;
    outside.insert(outside.begin(), kEmulate);
    const Result alone = runProcess(outside);
    EXPECT_EQ(alone.status, 0) << alone.output;
    EXPECT_EQ(alone.output.rfind(c.usage, 0), 0u) << alone.output;
    EXPECT_EQ(alone.output.find("not set"), std::string::npos) << alone.output;
    // Inside, nothing reaches the channel: the ambient value stays.
    std::vector<std::string> command = {"sh", "-c", "\"$0\" \"$@\" && " + kHost + " " + kProductId + " 0", kEmulate};
    command.insert(command.end(), c.words.begin(), c.words.end());
    const Result inside = emulate({"--ambient", "77"}, command);
    EXPECT_EQ(inside.status, 0) << inside.output;
    EXPECT_NE(inside.output.find(c.usage), std::string::npos) << inside.output;
    EXPECT_NE(inside.output.find("ambient 77"), std::string::npos) << inside.output;
  }
}

TEST(ZelEmulate, NumbersWithALeadingZeroAreDecimal) {
  // Read as octal, 011 would be 9 and 010 would be 8. The host asks for product id 10 in plain
  // decimal, so it finds the instrument only if zel-emulate read 010 as ten; the info line then
  // shows model 11.
  const Result model = emulate({"--model", "011", "--product-id", "010"}, {kHost, "10"});
  EXPECT_EQ(model.status, 0) << model.output;
  EXPECT_EQ(lines(model.output).at(0), "info model=11 id=EMULATED") << model.output;
  // The hex forms, with either case of the x and of the digits: 0x0C is 12 and 0X00a is 10,
  // leading zeros and all.
  const Result hex = emulate({"--model=0x0C", "--product-id", "0X00a"}, {kHost, "10"});
  EXPECT_EQ(hex.status, 0) << hex.output;
  EXPECT_EQ(lines(hex.output).at(0), "info model=12 id=EMULATED") << hex.output;
  // FROM 04 is the fourth command frame: the setup request of the reading.
  const Result from = emulate({"--fault", "stall:any:04:1"}, {kHost, kProductId});
  // Start-up uses up the first three frames, id-text, identity and calibration, so it succeeds and
  // the stall surfaces in the xyz call with the code for a stalled setup.
  EXPECT_EQ(from.status, 1) << from.output;
  char expected[64];
  std::snprintf(expected, sizeof expected, "error xyz 0x%08x flag 1",
                static_cast<unsigned>(zeltest::hostCodeFor("stall:setup")));
  EXPECT_EQ(lines(from.output).back(), expected) << from.output;
}

TEST(ZelEmulate, AnyProgramCanBeTheHostPythonForExample) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "python3 cannot load a library built with AddressSanitizer";
#endif
  // With -c, sys.argv[1] is the first argument after the script, here the library's path. int(...,
  // 0) accepts a 0x prefix, and "and" skips the ambient read if start-up returned 0. Bytes 4 to 11
  // of the 12-byte info hold the id text, so the line printed is the result, the id and the level.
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

TEST(ZelEmulate, VersionIsTheProjects) {
  const Result result = runProcess({kEmulate, "--version"});
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(result.output, std::string("zel-emulate ") + ZEL_CONFIG_VERSION + "\n");
}

TEST(ZelEmulate, SceneLargerThanTheLimitIsRefusedBeforeItIsRead) {
  const std::string path = temporaryPath("scene");
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  // 16 << 20 is 16777216, the limit itself, so the file is one byte too long and the smallest that
  // has to be refused.
  ASSERT_EQ(ftruncate(fd, (16 << 20) + 1), 0);  // all NUL bytes, none on disk
  close(fd);
  const Result result = emulate({"--scene", path}, {"sh", "-c", std::string("echo ") + kRan});
  unlink(path.c_str());
  EXPECT_EQ(result.status, 2) << result.output;
  EXPECT_NE(result.output.find("--scene: " + path + " is larger than 16777216 bytes"), std::string::npos)
      << result.output;
  EXPECT_EQ(result.output.find(kRan), std::string::npos) << result.output;
}

TEST(ZelEmulate, VerboseSaysWhereTheControlSocketIs) {
  // The child prints the path from its own environment and zel-emulate prints it because of -v.
  // Comparing the two spares the test from knowing where the socket is put.
  const Result result = emulate({"-v"}, {"sh", "-c", "echo \"child $ZEL_EMULATE_CONTROL\""});
  ASSERT_EQ(result.status, 0) << result.output;
  const std::vector<std::string> output = lines(result.output);
  std::string childSays;
  std::string emulatorSays;
  for (const std::string& line : output) {
    // Picked out by prefix, not by position, because two processes write to the same output and
    // the order of their lines is not part of the check.
    if (line.rfind("child ", 0) == 0) {
      childSays = line.substr(std::strlen("child "));
    } else if (line.rfind("zel-emulate: control socket ", 0) == 0) {
      emulatorSays = line.substr(std::strlen("zel-emulate: control socket "));
    }
  }
  // Without this check, two missing lines would compare as equal empty strings and the test would
  // pass.
  EXPECT_FALSE(childSays.empty()) << result.output;
  EXPECT_EQ(emulatorSays, childSays) << result.output;
}

TEST(ZelEmulate, ControlPathReachesTheChannelFromOutsideAndGoesAtTheEnd) {
  // Nothing may exist at this path yet, as zel-emulate refuses a control path that is taken.
  const std::string path = temporaryPath("control");
  // The command talks to the channel as another terminal would: by the
  // path it was given, with nothing inherited.
  const std::string script = "env ZEL_EMULATE_CONTROL=" + path + " " + kEmulate + " control 'ambient 4242' && " +
                             kHost + " " + kProductId + " 0";
  // The && in the script starts the host only after the control command has succeeded, so status 0
  // covers both. The host is asked for 0 readings, which leaves the ambient level as what it
  // measures.
  const Result result = emulate({"--control", path, "--verbose"}, {"sh", "-c", script});
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_NE(result.output.find("zel-emulate: control socket " + path), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("ambient 4242"), std::string::npos) << result.output;
  struct stat info {};
  // lstat looks at the entry itself and does not follow a link; a failing call is the wanted
  // result, as the path must be gone once zel-emulate has ended.
  EXPECT_NE(lstat(path.c_str(), &info), 0) << path << " is still there";
}

// zel-emulate's resident memory (kB), as its child sees it.
TEST(ZelEmulate, MemoryStaysFlatOverManyReadings) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer keeps freed memory in quarantine";
#endif
  // The first 400 readings let the memory settle before the first measurement; 1200 more follow
  // before the second. The readings go to /dev/null, so the output holds the two VmRSS lines
  // alone.
  const std::string readings = kHost + " " + kProductId;
  const std::string rss = "grep VmRSS /proc/$PPID/status";
  const Result result = emulate(
      {}, {"sh", "-c", readings + " 400 >/dev/null && " + rss + " && " + readings + " 1200 >/dev/null && " + rss});
  ASSERT_EQ(result.status, 0) << result.output;
  long before = 0;
  long after = 0;
  // White space in a scanf format matches tabs and newlines too, so one format reads both lines.
  // The limit below, 512 kB, is about half of what keeping the full record would add.
  ASSERT_EQ(std::sscanf(result.output.c_str(), "VmRSS: %ld kB VmRSS: %ld kB", &before, &after), 2) << result.output;
  // The full record of 1200 readings would be about 1 MB.
  EXPECT_LT(after - before, 512) << result.output;
}

// Signals: each one sent reaches COMMAND once.
std::string readSome(int fd, std::chrono::milliseconds limit) {
  pollfd ready{fd, POLLIN, 0};
  // 0 is a timeout and -1 an error; both give an empty string, as do end of file and a failed read
  // below. Callers therefore loop with a limit of their own and do not take "" to mean the end.
  if (poll(&ready, 1, static_cast<int>(limit.count())) <= 0) {
    return "";
  }
  // One read per call, so a word may be split between two results; callers append the pieces and
  // search the joined text.
  char buffer[256];
  const ssize_t n = read(fd, buffer, sizeof buffer);
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : "";
}

struct SignalCase {
  const char* name;
  const char* sends;  // in order: 't' Ctrl-C at the terminal, 'k' kill -INT aimed at zel-emulate
};

std::ostream& operator<<(std::ostream& out, const SignalCase& param) { return out << param.name; }

class SignalTest : public ::testing::TestWithParam<SignalCase> {};

TEST_P(SignalTest, EachInterruptReachesTheCommandOnce) {
  int terminal = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  ASSERT_EQ(grantpt(terminal), 0);
  ASSERT_EQ(unlockpt(terminal), 0);
  const std::string side = ptsname(terminal);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // A session of its own whose controlling terminal is the pty: its
    // foreground group gets the terminal's signals.
    setsid();
    const int fd = open(side.c_str(), O_RDWR);
    dup2(fd, 0);
    dup2(fd, 1);
    dup2(fd, 2);
    execl(kEmulate.c_str(), kEmulate.c_str(), "--", kCounter.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string seen;
  for (int i = 0; i < 1000 && seen.find("ready") == std::string::npos; ++i) {
    seen += readSome(terminal, std::chrono::milliseconds(20));
  }
  EXPECT_NE(seen.find("ready"), std::string::npos) << seen;
  // zel-emulate holds the signals until COMMAND exists and passes on what
  // came meanwhile; on a busy machine COMMAND may say it is ready before
  // zel-emulate has let go of them, and a Ctrl-C in that moment reaches
  // COMMAND from the terminal and again from zel-emulate. The interrupts
  // of a running command are what this counts: they start a little later.
  usleep(500 * 1000);
  auto interruptsSeen = [&seen] {
    size_t count = 0;
    for (size_t at = seen.find("interrupt"); at != std::string::npos; at = seen.find("interrupt", at + 1)) {
      ++count;
    }
    return count;
  };
  size_t sent = 0;
  for (const char* send = GetParam().sends; *send != '\0'; ++send) {
    if (*send == 't') {
      ASSERT_EQ(write(terminal, "\x03", 1), 1);
    } else {
      kill(pid, SIGINT);
    }
    ++sent;
    // The command has taken this one before the next is sent (two pending
    // at once would count as one, however slow the machine)...
    for (int i = 0; i < 500 && interruptsSeen() < sent; ++i) {
      seen += readSome(terminal, std::chrono::milliseconds(20));
    }
    // ...and a second copy, were one sent, has had time to arrive.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (std::chrono::steady_clock::now() < until) {
      seen += readSome(terminal, std::chrono::milliseconds(50));
    }
  }
  kill(pid, SIGTERM);
  int status = 0;
  pid_t ended = 0;
  for (int i = 0; i < 1000 && (ended = waitpid(pid, &status, WNOHANG)) == 0; ++i) {
    readSome(terminal, std::chrono::milliseconds(20));
    usleep(20 * 1000);  // the terminal may have hung up: poll does not wait then
  }
  if (ended == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    ADD_FAILURE() << "zel-emulate did not end";
  }
  close(terminal);
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(std::strlen(GetParam().sends))) << seen;
}

const SignalCase kSignalCases[] = {
    {"CtrlCAtTheTerminal", "t"},
    {"KillAimedAtZelEmulate", "k"},
    {"BothInTurn", "tktk"},
};

INSTANTIATE_TEST_SUITE_P(ZelEmulate, SignalTest, ::testing::ValuesIn(kSignalCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Tells whether the process blocks the signal, from the hexadecimal SigBlk mask in /proc. Signal n
// is bit n - 1, so SIGTERM, 15, is bit 14, or 0x4000. A process that has gone, or a file without
// that line, gives false.
bool signalHeld(pid_t pid, int signalNumber) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("SigBlk:", 0) == 0) {
      const unsigned long long mask = std::strtoull(line.c_str() + std::strlen("SigBlk:"), nullptr, 16);
      return (mask >> (signalNumber - 1)) & 1u;
    }
  }
  return false;
}

TEST(ZelEmulate, SignalBeforeTheCommandStartsReachesItOnceItDoes) {
  // The log is a FIFO without a reader: zel-emulate waits in its start-up
  // until the test opens it.
  const std::string fifo = temporaryPath("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::vector<std::string> args = {kEmulate, "--log", fifo, "--", "sleep", "30"};
  // The pointers lead into the strings of args, so args has to stay alive and unchanged until
  // posix_spawn returns; the null pointer added below marks the end.
  std::vector<char*> argv;
  for (const std::string& arg : args) {
    argv.push_back(const_cast<char*>(arg.c_str()));
  }
  argv.push_back(nullptr);
  pid_t pid = 0;
  // Spawned directly because the test has to act while zel-emulate is still starting, and needs
  // its process id for that.
  ASSERT_EQ(posix_spawn(&pid, kEmulate.c_str(), nullptr, nullptr, argv.data(), environ), 0);
  // Waits up to 10 seconds for zel-emulate to block SIGTERM. Sent before that, the signal would
  // end zel-emulate itself; sent after, it stays pending.
  for (int i = 0; i < 100 && !signalHeld(pid, SIGTERM); ++i) {
    usleep(100 * 1000);
  }
  kill(pid, SIGTERM);
  // Opening the reading end lets the waiting open for writing go through, and O_NONBLOCK keeps
  // this call from waiting in turn. It comes after the kill, so the signal is certain to precede
  // the command.
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  int status = 0;
  waitpid(pid, &status, 0);
  // Held open until zel-emulate has ended: with no reader left, its writes to the log would fail
  // or raise SIGPIPE.
  close(reader);
  unlink(fifo.c_str());
  ASSERT_TRUE(WIFEXITED(status)) << "zel-emulate itself ended by signal "
                                 << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  // 143 means that sleep was ended by the signal. Had the signal been lost, sleep would have run
  // its 30 seconds and returned 0.
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
}

}  // namespace
