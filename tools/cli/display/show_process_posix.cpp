// The show command run on POSIX with posix_spawnp, its output collected
// through a pipe so that it can be quoted when the command fails rather
// than being drawn over the progress line.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tools/cli/display/show_command.h"

extern char** environ;

namespace zel::tools {

namespace {

constexpr int kNotStarted = 127;
constexpr int kSignalBase = 128;

std::string readAll(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got > 0) {
      text.append(buffer, static_cast<size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      return text;
    }
  }
}

int waitFor(pid_t child) {
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return kNotStarted;
  }
  if (WIFSIGNALED(status)) return kSignalBase + WTERMSIG(status);
  return WEXITSTATUS(status);
}

}  // namespace

ShowRun runShowCommand(const std::vector<std::string>& words, const std::vector<std::string>& extra) {
  std::vector<std::string> all = words;
  all.insert(all.end(), extra.begin(), extra.end());
  std::vector<char*> argv;
  for (std::string& word : all) argv.push_back(word.data());
  argv.push_back(nullptr);

  int pipeEnds[2];
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) return {false, kNotStarted, std::string("no pipe: ") + std::strerror(errno)};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
  pid_t child = 0;
  const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeEnds[1]);
  if (spawned != 0) {
    close(pipeEnds[0]);
    return {false, kNotStarted, "cannot run " + words[0] + ": " + std::strerror(spawned)};
  }
  ShowRun run;
  run.output = readAll(pipeEnds[0]);
  close(pipeEnds[0]);
  run.status = waitFor(child);
  return run;
}

}  // namespace zel::tools
