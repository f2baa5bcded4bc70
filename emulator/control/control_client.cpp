// zel-emulate control LINE... and zel-emulate show R G B: lines sent to
// the control channel and their answers, the same on both platforms.
#include "emulator/control/control_client.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "emulator/control/control_commands.h"
#include "emulator/control/exit_status.h"
#include "emulator/model/scene.h"

namespace zel::emulator {

namespace {

constexpr int kAllOk = 0;
constexpr int kRefused = 1;

// One line of answer, without its newline; false when the channel closed
// or sent a line longer than any answer is.
bool readAnswer(ControlConnection& connection, std::string& buffered, std::string& answer) {
  while (true) {
    const size_t newline = buffered.find('\n');
    if (newline != std::string::npos && newline <= kLongestAnswer) {
      answer = buffered.substr(0, newline);
      buffered.erase(0, newline + 1);
      return true;
    }
    if (buffered.size() > kLongestAnswer) {
      return false;
    }
    char chunk[512];
    const size_t n = connection.receive(chunk, sizeof chunk);
    if (n == 0) {
      return false;
    }
    buffered.append(chunk, n);
  }
}

}  // namespace

namespace {

// Sends each line and takes its answer: every answer printed on standard
// output (control), or only a refusal, on standard error (show). `who`
// names the subcommand in messages.
int exchange(const char* who, const std::vector<std::string>& lines, bool printEveryAnswer) {
  const char* name = std::getenv(kControlVariable);
  if (name == nullptr || *name == '\0') {
    std::fprintf(stderr, "zel-emulate %s: %s is not set; run this inside zel-emulate -- COMMAND\n", who,
                 kControlVariable);
    return kEmulatorFailed;
  }
  std::string error;
  const std::unique_ptr<ControlConnection> connection = connectToControl(name, error);
  if (!connection) {
    std::fprintf(stderr, "zel-emulate %s: cannot reach %s: %s\n", who, name, error.c_str());
    return kEmulatorFailed;
  }
  int status = kAllOk;
  std::string buffered;
  for (const std::string& line : lines) {
    std::string answer;
    if (!connection->send(line + "\n") || !readAnswer(*connection, buffered, answer)) {
      std::fprintf(stderr, "zel-emulate %s: the channel closed (or answered past %zu bytes) before answering '%s'\n",
                   who, kLongestAnswer, printableAnswer(line).c_str());
      return kEmulatorFailed;
    }
    // The channel's own answers are printable already; whatever else may
    // sit at that path must not drive the terminal.
    const std::string shown = printableAnswer(answer);
    if (printEveryAnswer) {
      std::printf("%s\n", shown.c_str());
    } else if (answer != "ok") {
      std::fprintf(stderr, "zel-emulate %s: %s\n", who, shown.c_str());
    }
    if (answer != "ok") {
      status = kRefused;
    }
  }
  return status;
}

}  // namespace

int runControlClient(int argc, char** argv) {
  std::vector<std::string> lines;
  for (int i = 0; i < argc; ++i) {
    if (std::strchr(argv[i], '\n') != nullptr) {
      std::fprintf(stderr, "zel-emulate control: a LINE holds one command, without a newline\n");
      return kUsageError;
    }
    lines.emplace_back(argv[i]);
  }
  if (argc == 0) {
    std::string line;
    while (std::getline(std::cin, line)) {
      lines.push_back(line);
    }
  }
  return exchange("control", lines, true);
}

int runShowClient(int argc, char** argv) {
  std::string line = "rgb ";
  for (int i = 0; i < argc; ++i) {
    line += std::string(i == 0 ? "" : ",") + argv[i];
  }
  // Checked here as the channel would check it, so that a wrong command
  // line says so without a channel to ask.
  const SceneLineParse parsed = parseSceneLine(line);
  if (argc != 3 || !parsed.line) {
    std::fprintf(stderr, "zel-emulate show: wants R G B, three numbers from 0 to 1 such as 1 0.5 0\n");
    return kUsageError;
  }
  return exchange("show", {line}, false);
}

}  // namespace zel::emulator
