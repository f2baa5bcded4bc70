// Runs zel-emulate and other programs from a test and collects their exit
// status and output.
#include "tests/e2e/emulate_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

// Programs are started with posix_spawnp, with their output sent to a temporary file that is read
// back once they have ended. emulate only assembles a command line and hands it to runProcess. The
// file helpers serve tests that need input files of their own.
extern char** environ;

namespace zel::e2e {

Result runProcess(const std::vector<std::string>& args) {
  char outputPath[] = "/tmp/zel-e2e-output-XXXXXX";
  const int outputFd = mkstemp(outputPath);
  EXPECT_GE(outputFd, 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Both streams share one open file and so one offset, which keeps their text in the order it was
  // written.
  posix_spawn_file_actions_adddup2(&actions, outputFd, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, outputFd, STDERR_FILENO);
  std::vector<char*> argv;
  // The pointers borrow from args, which must outlive the spawn.
  for (const std::string& arg : args) {
    argv.push_back(const_cast<char*>(arg.c_str()));
  }
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawnError = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(outputFd);
  // A status of -1 remains when the program could not be started.
  Result result{-1, ""};
  if (spawnError == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    // A program killed by signal 9 gives 1009, which no exit status can reach.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
  }
  std::ifstream file(outputPath);
  std::stringstream text;
  text << file.rdbuf();
  result.output = text.str();
  unlink(outputPath);
  return result;
}

Result emulate(std::vector<std::string> options, const std::vector<std::string>& command) {
  options.insert(options.begin(), ZEL_EMULATE_PATH);
  // The separator keeps options of the command from being read as zel-emulate's own.
  options.push_back("--");
  options.insert(options.end(), command.begin(), command.end());
  return runProcess(options);
}

std::string readFile(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

TempFile::TempFile(const char* suffix) {
  std::string pattern = std::string("/tmp/zel-test-XXXXXX") + suffix;
  // mkstemps needs the suffix length to find the XXXXXX before it: 6 for ".scene".
  const int fd = mkstemps(pattern.data(), static_cast<int>(std::string(suffix).size()));
  if (fd >= 0) {
    close(fd);
  }
  path_ = pattern;
}

TempFile::~TempFile() { unlink(path_.c_str()); }

std::string hexId(unsigned id) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04x", id);
  return text;
}

}  // namespace zel::e2e
