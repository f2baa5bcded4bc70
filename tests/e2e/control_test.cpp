// zel-emulate as a display-calibration host uses it: colours read back
// through the real library, colours out of range refused at the start, the
// control channel changing what the instrument sees while the host runs,
// scenes, integration times and noise.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "emulator/control/control_channel.h"
#include "emulator/control/control_client.h"
#include "emulator/model/instrument_data.h"
#include "tests/e2e/emulate_run.h"
#include "zel_config.h"

// The tests start zel-emulate with a COMMAND, usually the host program or a shell script mixing
// host runs with `control` calls, and judge the exit status and the text that comes back.
// readings() turns the host's lines into numbers and expectNear() compares them with the colour
// asked for. Limits of the channel are tried on a ControlChannel built inside the test process,
// with RawClient as its peer; the client side is tried against FakeChannel, which plays the
// emulator. BackgroundEmulation serves the test that must act while COMMAND is still running.
// Files made by writeFile() stay until someone unlinks them.
extern char** environ;

namespace {

using zel::e2e::emulate;
using zel::e2e::hexId;
using zel::e2e::Result;
using zel::e2e::runProcess;

// These strings are initialised in the order they stand here, and the two shell commands below are
// built from the ones above them, so that order must be kept.
const std::string kEmulate = ZEL_EMULATE_PATH;
const std::string kHost = HOST_PROGRAM_PATH;
const std::string kProductId = hexId(ZEL_CONFIG_DEFAULT_PRODUCT_ID);
// The host program, as a shell command: PRODUCT_ID and the number of
// readings follow.
const std::string kHostCommand = "'" + kHost + "' " + kProductId;
// Quoted so that a path with blanks stays one word in a script. Control lines follow it as
// arguments; one that has blanks itself, such as 'ambient 5', needs its own quotes.
const std::string kControl = "'" + kEmulate + "' control";

// Runs a script as COMMAND, so that one emulation, with its state, spans several programs. The
// script's last command gives the shell's status: where a step is meant to fail, the scripts end
// in `echo status=$?`, which keeps the step's status in the text and the shell's own at 0.
Result emulateShell(const std::vector<std::string>& options, const std::string& script) {
  return emulate(options, {"sh", "-c", script});
}

// Makes a new file under a unique name, which mkstemp writes over the X's, and returns its path.
// An empty text gives an empty file to be filled later, such as a log. The caller unlinks it.
std::string writeFile(const std::string& text) {
  char path[] = "/tmp/zel-control-test-file-XXXXXX";
  const int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  close(fd);
  return path;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

using Xyz = std::array<double, 3>;

// The readings the host program printed ("xyz X Y Z" in thousandths).
std::vector<Xyz> readings(const std::string& output) {
  std::vector<Xyz> all;
  std::istringstream stream(output);
  std::string line;
  while (std::getline(stream, line)) {
    long x = 0;
    long y = 0;
    long z = 0;
    // The literal xyz must open the line and all three numbers must convert, so "ambient 16" and
    // "error xyz ..." are passed over. "xyz 41240 21260 1930" becomes {41.24, 21.26, 1.93}.
    if (std::sscanf(line.c_str(), "xyz %ld %ld %ld", &x, &y, &z) == 3) {
      all.push_back({x / 1000.0, y / 1000.0, z / 1000.0});
    }
  }
  return all;
}

// Within 0.1 % or one count step of the default calibration 0, whichever
// is larger, per component.
void expectNear(const Xyz& reading, const Xyz& target, const std::string& what) {
  const auto m = zel::emulator::defaultConfig().calibrations[0].matrix;
  for (size_t i = 0; i < 3; ++i) {
    // One count more or less in channel c moves component i by m[3 * i + c], so the largest
    // magnitude in row i is the coarsest step that component can take.
    double step = 0.0;
    for (size_t c = 0; c < 3; ++c) {
      step = std::fmax(step, std::fabs(static_cast<double>(m[3 * i + c])));
    }
    // For a bright target the relative part decides: at 1000 it allows 1.0. For a dark one such as
    // 0.05 it would allow only 0.00005, and there the count step takes over when it is larger.
    EXPECT_LE(std::fabs(reading[i] - target[i]), std::fmax(0.001 * std::fabs(target[i]), step))
        << what << ": component " << i << " read " << reading[i] << ", target " << target[i];
  }
}

TEST(EmulatedColour, SaturatedAndBrightTargetsReadBackThroughTheLibrary) {
  // The option text and the target state the same colour twice, once for the command line and once
  // for the comparison, so a change to one needs the same change in the other.
  const struct {
    const char* name;
    const char* option;
    Xyz target;
  } cases[] = {
      {"sRGB red", "41.24,21.26,1.93", {41.24, 21.26, 1.93}},
      {"sRGB blue", "18.05,7.22,95.05", {18.05, 7.22, 95.05}},
      {"bright white", "950,1000,1090", {950, 1000, 1090}},
      {"dark grey", "0.0475,0.05,0.0544", {0.0475, 0.05, 0.0544}},
  };
  for (const auto& c : cases) {
    const Result result = emulate({"--xyz", c.option}, {kHost, kProductId, "1"});
    ASSERT_EQ(result.status, 0) << c.name << ": " << result.output;
    const std::vector<Xyz> read = readings(result.output);
    ASSERT_EQ(read.size(), 1u) << result.output;
    expectNear(read[0], c.target, c.name);
    std::printf("%s %s reads %.3f, %.3f, %.3f\n", c.name, c.option, read[0][0], read[0][1], read[0][2]);
  }
}

TEST(EmulatedColour, WhatTheInstrumentCannotShowIsRefusedAtTheStartWithTheRange) {
  const std::string tooLong = writeFile("xyz 10,10,10\nambient 3\nxyz 3000,3000,3000 # too bright\n");
  const std::string badLine = writeFile("# patches\nxyz 1,2,3\nxyz 1,2\n");
  // The noise case uses the bright white that reads back well in the test above without noise: the
  // same colour is refused once its counts must also leave room for the noise to move them.
  const struct {
    std::vector<std::string> options;
    const char* message;
  } cases[] = {
      {{"--xyz", "950,2000,1090"}, "at this chromaticity the instrument shows Y from 0 to 1297"},
      {{"--xyz", "-100,10,10"}, "would count -"},
      {{"--noise", "5", "--xyz", "950,1000,1090"}, "with room for the noise"},
      {{"--scene", tooLong}, "line 3: cannot show this colour"},
      {{"--scene", badLine}, "line 3: xyz wants three numbers"},
  };
  for (const auto& c : cases) {
    const Result result = emulate(c.options, {"sh", "-c", "echo ran"});
    EXPECT_EQ(result.status, 2) << c.options[0] << ": " << result.output;
    EXPECT_TRUE(contains(result.output, c.message)) << c.options[0] << ": " << result.output;
    // This looks for the bare letters "ran" in the whole output, so a refusal worded with "range"
    // would fail here too.
    EXPECT_FALSE(contains(result.output, "ran")) << c.options[0] << ": " << result.output;
  }
  unlink(tooLong.c_str());
  unlink(badLine.c_str());
}

// The newlines inside the expected texts pin where the help breaks its lines, so rewrapping that
// paragraph means changing them here as well.
TEST(EmulatedColour, HelpStatesTheRange) {
  const Result result = runProcess({kEmulate, "--help"});
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(contains(result.output, "RANGE:")) << result.output;
  EXPECT_TRUE(contains(result.output, "D65 white from Y = 0\nup to Y = 1123 cd/m2")) << result.output;
  EXPECT_TRUE(contains(result.output, "spectral locus up to\nY = 5 cd/m2")) << result.output;
}

// Each step is joined with &&, so a host run starts only after the control client has ended with
// status 0, and a refused colour would stop the script instead of leaving an old reading to be
// compared.
TEST(ControlChannel, AColourSentFromTheShellIsWhatTheNextReadingShows) {
  const Result result = emulateShell({}, kControl + " 'xyz 10,20,30' && " + kHostCommand + " 1 && " + kControl +
                                             " 'xyz 41.24,21.26,1.93' && " + kHostCommand + " 1");
  ASSERT_EQ(result.status, 0) << result.output;
  const std::vector<Xyz> read = readings(result.output);
  ASSERT_EQ(read.size(), 2u) << result.output;
  expectNear(read[0], {10, 20, 30}, "first");
  expectNear(read[1], {41.24, 21.26, 1.93}, "second");
}

// Nine lines go in one call and the answers come back in the same order; three are ok (xyz,
// ambient 77 and plug, although the instrument is already there). One refusal is enough for status
// 1, hence the `;` before the host run. That run then shows the last accepted values, 10,20,30 and
// 77, not those of the refused lines.
TEST(ControlChannel, EachLineIsAnsweredAndARefusedLineChangesNothing) {
  const Result result = emulateShell(
      {}, kControl + " 'xyz 10,20,30' 'ambient 77' 'xyz 1e6,1,1' 'bogus 1' 'counts 1,2' 'fault busy:measure' " +
              "'ambient 70000' 'rgb 1,1,1' plug; echo status=$?; " + kHostCommand + " 1");
  ASSERT_EQ(result.status, 0) << result.output;
  const std::vector<std::string> expected = {
      "ok\nok\nerror: cannot show this colour: channel 0 of calibration 0 would count",
      "error: unknown command 'bogus'",
      "error: counts wants four numbers",
      "error: busy cannot happen at",
      "error: ambient wants a number from 0 to 65535\nerror: no display to show it on",
      "ok\nstatus=1\n",
      "ambient 77\n",
  };
  for (const std::string& part : expected) {
    EXPECT_TRUE(contains(result.output, part)) << part << " in\n" << result.output;
  }
  const std::vector<Xyz> read = readings(result.output);
  ASSERT_EQ(read.size(), 1u) << result.output;
  expectNear(read[0], {10, 20, 30}, "after the refused lines");
}

// Four accepted lines give four ok and status 0. The ambient level sent as 0x10 reads as 16 and
// replaces the 5 of the option. The stall is set and cleared before the host starts, so its
// measurement goes through.
TEST(ControlChannel, AllOkGivesExitStatusZeroAndCountsAreTakenAsTheyStand) {
  const Result result = emulateShell(
      {"--ambient", "5"}, kControl + " 'counts 12,9,15,0' 'ambient 0x10' " +
                              "'fault stall:measure:1:1' clear-faults; echo status=$?; " + kHostCommand + " 1");
  ASSERT_EQ(result.status, 0) << result.output;
  EXPECT_TRUE(contains(result.output, "ok\nok\nok\nok\nstatus=0\n")) << result.output;
  // The counts equal the dark offsets of calibration 0's setup: black.
  EXPECT_TRUE(contains(result.output, "xyz 0 0 0\nambient 16\n")) << result.output;
}

// The fault is aimed at the second measurement and arrives after two have been taken. Counted from
// its arrival, the next host run gets one reading and fails on its second, so three readings are
// printed in all. Counted from the start of the emulation, the second would already have passed.
TEST(ControlChannel, AFaultCountsFromWhenItArrives) {
  const Result result = emulateShell(
      {}, kHostCommand + " 2 && " + kControl + " 'fault stall:measure:2:1' && " + kHostCommand + " 3; echo status=$?");
  ASSERT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(readings(result.output).size(), 3u) << "two, then one before the fault: " << result.output;
  EXPECT_TRUE(contains(result.output, "error xyz")) << result.output;
  EXPECT_TRUE(contains(result.output, "status=1")) << result.output;
}

// The first host run is expected to fail at startup, so a `;` follows it and the script goes on to
// plug. The single reading then comes from the second run.
TEST(ControlChannel, UnplugTakesTheInstrumentAwayAndPlugBringsItBack) {
  const Result result =
      emulateShell({}, kControl + " unplug && " + kHostCommand + " 1; " + kControl + " plug && " + kHostCommand + " 1");
  ASSERT_EQ(result.status, 0) << result.output;
  EXPECT_TRUE(contains(result.output, "error startup 0x00010012 flag 1")) << result.output;
  EXPECT_EQ(readings(result.output).size(), 1u) << result.output;
}

TEST(ControlChannel, UnplugEndsAMeasurementThatIsStillIntegrating) {
  // The log exists from the start, so grep in the waiting loop has a file to read before the
  // emulator has written anything to it.
  const std::string log = writeFile("");
  // Unplugged once the measurement request is on its way: the reply, due
  // 3 s later and well within the host's 5 s, must not come any more.
  const Result result = emulateShell({"--measure-ms", "3000", "--log", log},
                                     kHostCommand + " 1 & until grep -q 'bulk-out ep=0x01 len=12 d2' '" + log +
                                         "'; do sleep 0.01; done; " + kControl + " unplug; wait $!; echo host=$?");
  // The shell's own status is that of the final echo. The host's status comes from `wait $!`,
  // which names the host started in the background, and is checked through the printed host=1.
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_TRUE(contains(result.output, "error xyz 0x")) << result.output;
  EXPECT_TRUE(contains(result.output, "host=1")) << result.output;
  unlink(log.c_str());
}

// The script prints three lines: the socket's path, the mode of its folder and the word socket. If
// the path were no socket the third line would be missing and its string stay empty, which fails
// the comparison.
TEST(ControlChannel, LivesInAPrivateFolderThatIsGoneAfterwards) {
  const Result result =
      emulateShell({},
                   "echo \"$ZEL_EMULATE_CONTROL\"; stat -c %a \"$(dirname \"$ZEL_EMULATE_CONTROL\")\"; "
                   "test -S \"$ZEL_EMULATE_CONTROL\" && echo socket");
  ASSERT_EQ(result.status, 0) << result.output;
  std::istringstream lines(result.output);
  std::string path;
  std::string mode;
  std::string socket;
  std::getline(lines, path);
  std::getline(lines, mode);
  std::getline(lines, socket);
  EXPECT_EQ(mode, "700");
  EXPECT_EQ(socket, "socket");
  // Looked up only after emulate() has returned, when the emulation has had its chance to clean
  // up.
  EXPECT_NE(access(path.c_str(), F_OK), 0) << path << " is still there";
}

TEST(ControlChannel, WithoutAnEmulatorTheClientSaysSo) {
  // The variable is removed explicitly, so the result does not depend on whether the tests
  // themselves were started with it set.
  const Result outside = runProcess({"env", "-u", "ZEL_EMULATE_CONTROL", kEmulate, "control", "plug"});
  EXPECT_EQ(outside.status, 125) << outside.output;
  EXPECT_TRUE(contains(outside.output, "ZEL_EMULATE_CONTROL is not set")) << outside.output;
  const Result gone = runProcess({"env", "ZEL_EMULATE_CONTROL=/nonexistent/control", kEmulate, "control", "plug"});
  EXPECT_EQ(gone.status, 125) << gone.output;
  EXPECT_TRUE(contains(gone.output, "cannot reach /nonexistent/control")) << gone.output;
}

// A raw connection to a control channel, for clients that misbehave.
class RawClient {
 public:
  // With nonBlocking, a connect that finds the listener's queue full fails at once instead of
  // waiting for room, so a test can see that a client was turned away. The outcome is kept in
  // connected(), not asserted here.
  explicit RawClient(const std::string& path, bool nonBlocking = false) {
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0), 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copying at most one byte less than the array holds keeps the last byte of the zeroed address
    // as the terminator.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    connected_ = fd_ >= 0 && connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~RawClient() { close(fd_); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return connected_; }

  // True only when the whole text was taken. On a blocking socket this waits while the buffers are
  // full; if the channel has closed the connection it returns false, as MSG_NOSIGNAL keeps SIGPIPE
  // from ending the test process.
  bool sendText(const std::string& text) const {
    return send(fd_, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
  }

  // Sends the line again and again without reading, until the channel
  // takes no more for a while: what a client that never reads leaves.
  void floodWith(const std::string& line) const {
    // Failed sends are added up over the whole call and not reset by a success, so the loop ends
    // after five of them, at least 250 ms of pauses. A closed connection also counts as a failure,
    // so it cannot keep the loop going.
    int stalls = 0;
    while (stalls < 5) {
      if (send(fd_, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0) {
        ++stalls;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
  }

  // The next answer line without its newline; "<closed>" once the channel
  // has closed the connection, "<nothing>" when nothing came for `limit`.
  std::string readLine(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    // One deadline covers the whole line, so answers that trickle in do not extend the wait. A
    // line already buffered is returned without touching the socket, even after the channel has
    // closed.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (buffered_.find('\n') == std::string::npos) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd ready{fd_, POLLIN, 0};
      // The check on the time left must come first: poll takes a negative timeout as no limit and
      // would wait for ever.
      if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
        return "<nothing>";
      }
      char chunk[4096];
      const ssize_t n = recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
        // Text that was cut off by the close is handed out once without a newline; the call after
        // that finds the buffer empty and gets "<closed>". EAGAIN and EINTR are no close and lead
        // round the loop again.
        return buffered_.empty() ? "<closed>" : std::exchange(buffered_, "");
      }
      if (n > 0) {
        buffered_.append(chunk, static_cast<size_t>(n));
      }
    }
    // One chunk can hold several answers. From "got a\ngot b\n" this returns "got a" and keeps
    // "got b\n" for the next call.
    const size_t newline = buffered_.find('\n');
    const std::string line = buffered_.substr(0, newline);
    buffered_.erase(0, newline + 1);
    return line;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
  // Bytes received but not yet returned by readLine(). Only that method touches it, so one thread
  // may send while another reads.
  std::string buffered_;
};

// zel-emulate started in the background, for a test that talks to its
// channel while COMMAND runs.
class BackgroundEmulation {
 public:
  explicit BackgroundEmulation(const std::string& script) : output_(writeFile("")) {
    // The `--` ends the emulator's own options, so that sh and what follows are taken as COMMAND.
    const std::vector<std::string> args = {kEmulate, "--", "sh", "-c", script};
    std::vector<char*> argv;
    for (const std::string& arg : args) {
      // argv only points into the strings of args, which must therefore stay unchanged until
      // posix_spawn has returned.
      argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The order matters: stdout is opened on the file first and stderr is then made a copy of it,
    // so both streams land in one file. O_APPEND puts each write at its end. The file already
    // exists, so no creation mode is needed.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output_.c_str(), O_WRONLY | O_APPEND, 0);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    EXPECT_EQ(posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
  }
  ~BackgroundEmulation() {
    // After a successful wait() pid_ is 0, and kill() with 0 would hit the test's own process
    // group. Otherwise the process is still to be ended, and waitpid reaps it so that no zombie
    // stays.
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    unlink(output_.c_str());
  }
  BackgroundEmulation(const BackgroundEmulation&) = delete;
  BackgroundEmulation& operator=(const BackgroundEmulation&) = delete;

  // Its exit status once it has ended within `limit`, or -1 when it has
  // not (it is killed then).
  int wait(std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    // With WNOHANG, 0 means that the process is still running. On a timeout pid_ is left set,
    // which is what lets the destructor do the killing.
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() >= deadline) {
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The process has been reaped and its number may be given to another, so it must not be
    // signalled any more.
    pid_ = 0;
    // A death by signal is moved out of the range of exit statuses, 0 to 255: SIGKILL, number 9,
    // gives 1009.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
  }

  // Read afresh from the file at each call. While COMMAND runs this is what has been written so
  // far, possibly ending in the middle of a line.
  std::string output() const {
    std::ifstream file(output_);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

  // The first line COMMAND printed, once it is there.
  std::string firstLine(std::chrono::seconds limit = std::chrono::seconds(20)) const {
    // Only a line that already has its newline is returned, so a half-written path is never taken
    // for the whole. An empty string means that none came in time.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      const std::string text = output();
      const size_t newline = text.find('\n');
      if (newline != std::string::npos) {
        return text.substr(0, newline);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return "";
  }

 private:
  // The path of the file that collects stdout and stderr, not the text itself; output() reads it.
  std::string output_;
  pid_t pid_ = 0;
};

// The expected texts are built from a default Limits, so changing a default without the help, or
// the help without the default, fails here. The queue limit is stated in whole KiB and the idle
// time in whole seconds.
TEST(ControlChannel, HelpStatesTheChannelsLimits) {
  const zel::emulator::ControlChannel::Limits limits;
  const Result result = runProcess({kEmulate, "--help"});
  EXPECT_EQ(result.status, 0);
  const std::string stated[] = {
      "a line up to " + std::to_string(limits.longestLine) + " bytes",
      "up to " + std::to_string(limits.maxConnections) + " connections",
      "idle for " + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limits.idleTimeout).count()) +
          " s is\nclosed",
      "leaves " + std::to_string(limits.longestQueue / 1024) + " KiB of answers unread",
  };
  for (const std::string& part : stated) {
    EXPECT_TRUE(contains(result.output, part)) << part << " in\n" << result.output;
  }
}

TEST(ControlChannel, AClientThatNeverReadsHoldsUpNoOtherClientNorTheEnd) {
  // The folder is made now, but the file `go` inside it is not: its absence is what keeps the
  // script waiting.
  char goPath[] = "/tmp/zel-control-test-go-XXXXXX";
  ASSERT_NE(mkdtemp(goPath), nullptr);
  const std::string go = std::string(goPath) + "/go";
  // COMMAND names the channel, waits until the misbehaving clients are in
  // place, sends one line of its own and ends, leaving them connected.
  BackgroundEmulation emulation("echo \"$ZEL_EMULATE_CONTROL\"; while [ ! -e '" + go +
                                "' ]; do sleep 0.01; done; timeout 20 " + kControl + " 'ambient 5'; echo status=$?");
  // The script prints the channel's path first, so having this line also shows that the emulation
  // is up and can be connected to.
  const std::string path = emulation.firstLine();
  ASSERT_FALSE(path.empty()) << emulation.output();
  RawClient flooding(path);
  RawClient halfLine(path);
  RawClient silent(path);
  ASSERT_TRUE(flooding.connected() && halfLine.connected() && silent.connected());
  ASSERT_TRUE(halfLine.sendText("ambient 7"));
  // Returns only once the channel has stopped taking more from this client, so the flood is in
  // place before the script is let go. The half line before it has no newline and stays
  // incomplete.
  flooding.floodWith("ambient 1\n");
  // Creating the file is the signal; nothing needs to be in it.
  std::ofstream{go};
  // The limit is longer than the 20 s that `timeout` gives the control client, so a client that
  // hangs is reported by the script as a status other than 0 before this wait gives up.
  EXPECT_EQ(emulation.wait(std::chrono::seconds(30)), 0) << emulation.output();
  EXPECT_TRUE(contains(emulation.output(), "ok\nstatus=0\n")) << emulation.output();
  unlink(go.c_str());
  rmdir(goPath);
}

TEST(ControlChannel, TheLongestLineIsTheStatedOne) {
  const struct {
    size_t length;
    const char* answer;
  } cases[] = {
      {4096, "ok\n"},
      {4097, "error: line too long (at most 4096 bytes)\n"},
      {5100, "error: line too long (at most 4096 bytes)\n"},
      {20000, "error: line too long (at most 4096 bytes)\n"},
  };
  for (const auto& c : cases) {
    // A command padded with blanks, which it would take were it short.
    std::string line = "ambient 1";
    // "ambient 1" has 9 characters, so 4087 blanks bring it to 4096. The whole output is compared
    // below, so a line far over the limit must still get just one answer and not one for each
    // piece of it.
    line.resize(c.length, ' ');
    const Result result = emulate({}, {kEmulate, "control", line});
    EXPECT_EQ(result.output, c.answer) << c.length << " bytes";
  }
}

TEST(ControlChannel, AnAnswerNeverEchoesControlCharactersOrRawBytes) {
  const struct {
    std::string line;
    std::string shown;
  } cases[] = {
      {"bogus\x1b[2J\x07", "'bogus\\x1b[2J\\x07'"},
      {"\xff\xfe\x01xyz", "'\\xff\\xfe\\x01xyz'"},
      {"fault \x1b]0;title\x07", "\\x1b]0;title\\x07"},
  };
  for (const auto& c : cases) {
    const Result result = emulate({}, {kEmulate, "control", c.line});
    EXPECT_EQ(result.status, 1) << c.shown << ": " << result.output;
    EXPECT_TRUE(contains(result.output, "error: ")) << c.shown << ": " << result.output;
    EXPECT_TRUE(contains(result.output, c.shown)) << c.shown << ": " << result.output;
    for (const char byte : result.output) {
      // Where char is signed, a raw 0xff would be printed as -1 in the message; as an unsigned
      // char it shows as 255.
      const auto value = static_cast<unsigned char>(byte);
      EXPECT_TRUE(value == '\n' || (value >= 0x20 && value < 0x7f))
          << c.shown << ": byte " << static_cast<int>(value) << " in " << result.output;
    }
  }
}

// The channel on its own, with an answer that shows which line it got.
std::string echo(const std::string& line) { return "got " + line; }

TEST(ControlChannelLimits, EveryWaitingClientIsAccepted) {
  // The answer function uses these by reference from the channel's thread, so they are declared
  // before the channel and outlive it.
  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  bool first = true;
  zel::emulator::ControlChannel channel([&](const std::string& line) {
    // Only the first line holds the thread. A second set_value() on the same promise would throw,
    // so later lines must skip this branch.
    if (std::exchange(first, false)) {
      entered.set_value();
      released.wait();
    }
    return echo(line);
  });
  // The channel's thread is held inside an answer while a burst of
  // clients connects; every one of them must get in and be answered.
  RawClient holder(channel.path());
  ASSERT_TRUE(holder.sendText("hold\n"));
  // The burst may start only when the thread is known to be inside the answer; otherwise it could
  // still accept clients as they come and the test would prove nothing.
  ASSERT_EQ(entered.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  constexpr int kBurst = 40;
  std::vector<std::unique_ptr<RawClient>> burst;
  for (int i = 0; i < kBurst; ++i) {
    // Non-blocking, so a full queue shows up at once as a failed connect. A blocking one would
    // wait for the thread that this test is holding, and the release below would not be reached.
    burst.push_back(std::make_unique<RawClient>(channel.path(), true));
    EXPECT_TRUE(burst.back()->connected()) << "client " << i << ": " << std::strerror(errno);
  }
  release.set_value();
  EXPECT_EQ(holder.readLine(), "got hold");
  for (int i = 0; i < kBurst; ++i) {
    if (burst[i]->connected()) {
      ASSERT_TRUE(burst[i]->sendText("client " + std::to_string(i) + "\n"));
      EXPECT_EQ(burst[i]->readLine(), "got client " + std::to_string(i));
    }
  }
}

// The three clients fill all places: one says nothing, one sends half a line, one has had an
// answer. The round trip with the last, which connected after the others, shows that they are in
// before the fourth tries. That must happen within the 300 ms, before a place falls free.
TEST(ControlChannelLimits, IdleConnectionsTimeOutAndFreeTheirPlaces) {
  zel::emulator::ControlChannel::Limits limits;
  limits.maxConnections = 3;
  limits.idleTimeout = std::chrono::milliseconds(300);
  zel::emulator::ControlChannel channel(echo, limits);
  RawClient silent(channel.path());
  RawClient halfLine(channel.path());
  RawClient answered(channel.path());
  ASSERT_TRUE(halfLine.sendText("ambi"));
  ASSERT_TRUE(answered.sendText("one\n"));
  EXPECT_EQ(answered.readLine(), "got one");
  {
    RawClient tooMany(channel.path());
    EXPECT_EQ(tooMany.readLine(), "error: too many connections (at most 3)");
    EXPECT_EQ(tooMany.readLine(), "<closed>");
  }
  // None of the three is spared: an unfinished line does not count as keeping the connection busy
  // for good, nor does an earlier answer.
  for (RawClient* idle : {&silent, &halfLine, &answered}) {
    EXPECT_EQ(idle->readLine(), "error: idle for too long, closed");
    EXPECT_EQ(idle->readLine(), "<closed>");
  }
  RawClient later(channel.path());
  ASSERT_TRUE(later.sendText("two\n"));
  EXPECT_EQ(later.readLine(), "got two");
}

TEST(ControlChannelLimits, ASlowReaderGetsEveryAnswerInOrderAndHoldsUpNobody) {
  zel::emulator::ControlChannel::Limits limits;
  limits.longestQueue = 64;
  zel::emulator::ControlChannel channel(echo, limits);
  RawClient slow(channel.path());
  // Far more than the queue and the socket buffers hold together: the
  // channel stops reading from this client until it reads.
  constexpr int kLines = 20000;
  // Sending needs a thread of its own because it blocks once the channel stops reading, while this
  // thread still has to try the other client and then read the answers.
  std::thread sender([&] {
    for (int i = 0; i < kLines; ++i) {
      if (!slow.sendText(std::to_string(i) + "\n")) {
        return;
      }
    }
  });
  // Gives the sender time to run into the full buffers, so that the other client is served while
  // the slow one is stalled.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  RawClient other(channel.path());
  ASSERT_TRUE(other.sendText("meanwhile\n"));
  EXPECT_EQ(other.readLine(), "got meanwhile");
  int inOrder = 0;
  // Stops at the first answer that is missing, out of order or late, so inOrder is the length of
  // the correct run from the start.
  while (inOrder < kLines && slow.readLine() == "got " + std::to_string(inOrder)) {
    ++inOrder;
  }
  // Joined after the reading, since the sender can finish only once the answers are drained;
  // joining before the loop would leave both waiting for each other.
  sender.join();
  EXPECT_EQ(inOrder, kLines);
}

// Three patches serve four measurements. The ambient line between the first two takes no
// measurement of its own, so the second reading is already the blue. Without noise the fourth
// equals the third exactly.
TEST(Scene, EachMeasurementTakesTheNextColourAndTheLastStays) {
  const std::string scene = writeFile(
      "# three patches and the room light\n"
      "xyz 41.24,21.26,1.93\n"
      "ambient 300\n"
      "xyz 18.05,7.22,95.05   # sRGB blue\n"
      "xyz 950,1000,1090\n");
  const Result result = emulate({"--scene", scene}, {kHost, kProductId, "4"});
  ASSERT_EQ(result.status, 0) << result.output;
  const std::vector<Xyz> read = readings(result.output);
  ASSERT_EQ(read.size(), 4u) << result.output;
  expectNear(read[0], {41.24, 21.26, 1.93}, "patch 1");
  expectNear(read[1], {18.05, 7.22, 95.05}, "patch 2");
  expectNear(read[2], {950, 1000, 1090}, "patch 3");
  EXPECT_EQ(read[3], read[2]) << "the last patch stays";
  EXPECT_TRUE(contains(result.output, "ambient 300\n")) << result.output;
  unlink(scene.c_str());
}

TEST(Timing, RepliesComeNoEarlierThanTheIntegrationTime) {
  // A behaviour check, not a speed check: the replies must not come before
  // the integration times have passed (one measurement, one ambient).
  const auto start = std::chrono::steady_clock::now();
  const Result result = emulate({"--measure-ms", "300", "--ambient-ms", "200"}, {kHost, kProductId, "1"});
  const auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(readings(result.output).size(), 1u);
  // One measurement and one ambient reading add up to 300 + 200 ms. Start-up time only adds to the
  // elapsed time, so a slow machine cannot make this fail.
  EXPECT_GE(elapsed, std::chrono::milliseconds(500));
}

// Readings are compared exactly, which works because equal printed thousandths give equal doubles.
// Within one noisy run they must differ, and noise 0 must match a run without the option even
// though a seed is given.
TEST(Noise, TheSameSeedGivesTheSameReadingsAndAnotherSeedOthers) {
  auto run = [](const std::vector<std::string>& options) {
    const Result result = emulate(options, {kHost, kProductId, "5"});
    EXPECT_EQ(result.status, 0) << result.output;
    return readings(result.output);
  };
  const auto first = run({"--noise", "1", "--seed", "99"});
  ASSERT_EQ(first.size(), 5u);
  EXPECT_EQ(run({"--noise", "1", "--seed", "99"}), first);
  EXPECT_NE(run({"--noise", "1", "--seed", "100"}), first);
  EXPECT_NE(first[0], first[1]) << "each measurement varies";
  const auto exact = run({});
  const auto none = run({"--noise", "0", "--seed", "99"});
  EXPECT_EQ(none, exact);
  for (const Xyz& reading : exact) {
    EXPECT_EQ(reading, exact[0]);
  }
}

}  // namespace

namespace {

// --- Whatever listens at ZEL_EMULATE_CONTROL --------------------------------

TEST(ControlClient, TalksOnlyToAChannelOfItsOwnUser) {
  // The tests run as one user: the other one is the uid the check is told
  // to admit.
  int pair[2];
  // Both ends belong to this process, so the peer's user is the test's own effective one. Asking
  // for the next uid stands for a stranger, and the message must name the user who really serves
  // the socket.
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  std::string error;
  EXPECT_TRUE(zel::emulator::peerIsUser(pair[0], geteuid(), error)) << error;
  EXPECT_FALSE(zel::emulator::peerIsUser(pair[0], geteuid() + 1, error));
  EXPECT_NE(error.find("it is served by user " + std::to_string(geteuid()) + ", not by you"), std::string::npos)
      << error;
  close(pair[0]);
  close(pair[1]);
}

// A server at a path of its own that answers one connection with `answer`,
// or with `answer` again and again until the client goes (endless).
struct FakeChannel {
  explicit FakeChannel(std::string answer, bool endless = false)
      : path("/tmp/zel-fake-control-" + std::to_string(getpid())) {
    // bind fails on a path that exists, so a leftover is removed first. The name depends only on
    // the process, so two FakeChannels must not live at the same time.
    unlink(path.c_str());
    listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    EXPECT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Listening starts before the thread does, so a client can connect as soon as the constructor
    // has returned, even if accept() has not been reached yet.
    EXPECT_EQ(listen(listener, 1), 0);
    // The answer is captured by value because the thread goes on after the constructor's
    // parameters are gone.
    server = std::thread([this, answer, endless] {
      const int fd = accept(listener, nullptr, nullptr);
      if (fd >= 0) {
        char line[64];
        (void)!recv(fd, line, sizeof line, 0);
        // The send comes first in the condition, so a plain channel sends once and stops. An
        // endless one repeats until the client has closed and send fails, which MSG_NOSIGNAL keeps
        // from raising SIGPIPE.
        while (send(fd, answer.data(), answer.size(), MSG_NOSIGNAL) > 0 && endless) {
        }
        close(fd);
      }
    });
  }
  ~FakeChannel() {
    // Wakes accept() when no client came.
    shutdown(listener, SHUT_RDWR);
    // The thread still uses the listener, so it must have ended before the descriptor is closed.
    server.join();
    close(listener);
    unlink(path.c_str());
  }
  std::string path;
  int listener = -1;
  std::thread server;
};

Result controlClientAt(const std::string& path, const std::string& line) {
  return zel::e2e::runProcess({"env", "ZEL_EMULATE_CONTROL=" + path, ZEL_EMULATE_PATH, "control", line});
}

TEST(ControlClient, PrintsAnAnswerWithItsControlCharactersEscaped) {
  FakeChannel channel("\x1b]0;owned\x07ok\n");
  const Result result = controlClientAt(channel.path, "ping");
  // The answer ends in ok but is not a plain ok, so the client counts it as a refusal. Its final
  // newline is printed as it is; only the control characters inside are escaped.
  EXPECT_EQ(result.status, 1) << result.output;
  EXPECT_EQ(result.output, "\\x1b]0;owned\\x07ok\n");
}

TEST(ControlClient, GivesUpOnAnAnswerLongerThanAnyAnswerIs) {
  // The text has no newline and is sent without end, so the client can stop only by its own limit.
  // The size check below makes sure that it does not print what it had gathered by then.
  FakeChannel channel(std::string(zel::emulator::kLongestAnswer, 'o'), true);
  const Result result = controlClientAt(channel.path, "ping");
  EXPECT_EQ(result.status, 125) << result.output.substr(0, 200);
  EXPECT_LT(result.output.size(), 300u) << result.output.substr(0, 300);
}

TEST(ControlLink, ALinkThatAKilledRunLeftIsReplacedALiveOneRefused) {
  const std::string link = "/tmp/zel-control-link-" + std::to_string(getpid());
  unlink(link.c_str());
  // A run killed before it could remove its link leaves one to nowhere.
  ASSERT_EQ(symlink(("/tmp/zel-control-gone-" + std::to_string(getpid())).c_str(), link.c_str()), 0);
  const Result replaced = emulate({"--control", link}, {"sh", "-c", "echo COMMAND-RAN"});
  EXPECT_EQ(replaced.status, 0) << replaced.output;
  EXPECT_NE(replaced.output.find("COMMAND-RAN"), std::string::npos) << replaced.output;
  // lstat looks at the link itself. stat would follow it, and would report a link to nowhere as
  // absent even if it had been left behind.
  struct stat status {};
  EXPECT_NE(lstat(link.c_str(), &status), 0) << "removed at the end";
  // One whose channel still answers belongs to a run that is still on.
  {
    FakeChannel live("ok\n");
    // The link now leads to a listener that answers, which is what tells a running emulation from
    // a dead one. The second run must end before COMMAND and leave the link in place, so the test
    // removes it itself.
    ASSERT_EQ(symlink(live.path.c_str(), link.c_str()), 0);
    const Result refused = emulate({"--control", link}, {"echo", "COMMAND-RAN"});
    EXPECT_EQ(refused.status, 125) << refused.output;
    EXPECT_NE(refused.output.find("File exists"), std::string::npos) << refused.output;
    EXPECT_EQ(refused.output.find("COMMAND-RAN"), std::string::npos) << refused.output;
    EXPECT_EQ(lstat(link.c_str(), &status), 0) << "left alone";
    unlink(link.c_str());
  }
}

}  // namespace
