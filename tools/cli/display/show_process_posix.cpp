// The show command run on POSIX with posix_spawnp in a process group of its
// own, its output collected through a pipe so that it can be quoted when
// the command fails rather than being drawn over the progress line. The
// process is waited for, not the pipe: a child left in the background may
// keep the pipe open as long as it likes.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "tools/cli/display/show_command.h"

extern char** environ;

namespace zel::tools {

namespace {

constexpr int kNotStarted = 127;
constexpr int kSignalBase = 128;
constexpr int kPollMs = 20;
// How long an ended program may take to go after SIGTERM before SIGKILL.
constexpr int kGraceMs = 1000;

using Clock = std::chrono::steady_clock;

// The groups of show commands that ended with something of theirs still
// running, ended in turn as zel-read ends.
std::mutex leftMutex;
std::vector<pid_t> leftGroups;
bool endedAtExit = false;

void endLeftGroups() { endShowCommands(); }

void rememberIfLeft(pid_t group) {
  if (kill(-group, 0) != 0) return;
  const std::lock_guard<std::mutex> lock(leftMutex);
  if (!endedAtExit) endedAtExit = std::atexit(endLeftGroups) == 0;
  leftGroups.push_back(group);
}

int exitStatus(int raw) {
  if (WIFSIGNALED(raw)) return kSignalBase + WTERMSIG(raw);
  return WEXITSTATUS(raw);
}

// Reads what the pipe holds now; false once it is closed for good.
bool readAvailable(int fd, OutputTail& tail) {
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got > 0) {
      tail.append(buffer, static_cast<size_t>(got));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
}

// The program's status once it has gone; -1 while it runs.
int reaped(pid_t child) {
  int raw = 0;
  const pid_t done = waitpid(child, &raw, WNOHANG);
  if (done == child) return exitStatus(raw);
  if (done < 0 && errno != EINTR) return kNotStarted;
  return -1;
}

// SIGTERM to the whole group, SIGKILL to what is left after the grace
// time; the program's status.
int endGroup(pid_t child) {
  kill(-child, SIGTERM);
  const auto deadline = Clock::now() + std::chrono::milliseconds(kGraceMs);
  int status = -1;
  while ((status = reaped(child)) < 0 && Clock::now() < deadline) poll(nullptr, 0, 10);
  kill(-child, SIGKILL);
  if (status >= 0) return status;
  int raw = 0;
  while (waitpid(child, &raw, 0) < 0) {
    if (errno != EINTR) return kNotStarted;
  }
  return exitStatus(raw);
}

}  // namespace

ShowRun runShowCommand(const std::vector<std::string>& words, const std::vector<std::string>& extra,
                       const ShowWait& wait) {
  std::vector<std::string> all = words;
  all.insert(all.end(), extra.begin(), extra.end());
  std::vector<char*> argv;
  for (std::string& word : all) argv.push_back(word.data());
  argv.push_back(nullptr);

  int pipeEnds[2];
  if (pipe2(pipeEnds, O_CLOEXEC) != 0)
    return {false, kNotStarted, false, false, std::string("no pipe: ") + std::strerror(errno)};
  fcntl(pipeEnds[0], F_SETFL, fcntl(pipeEnds[0], F_GETFL) | O_NONBLOCK);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // In a group of its own the program is no foreground process: reading
  // the terminal would stop it.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t child = 0;
  const int spawned = posix_spawnp(&child, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeEnds[1]);
  if (spawned != 0) {
    close(pipeEnds[0]);
    return {false, kNotStarted, false, false, "cannot run " + words[0] + ": " + std::strerror(spawned)};
  }

  ShowRun run;
  OutputTail tail;
  const auto deadline = Clock::now() + std::chrono::milliseconds(wait.timeoutMs);
  pollfd output{pipeEnds[0], POLLIN, 0};
  for (;;) {
    if (output.fd >= 0 && !readAvailable(output.fd, tail)) output.fd = -1;
    if ((run.status = reaped(child)) >= 0) break;
    if (wait.stop && wait.stop()) {
      run.interrupted = true;
      run.status = endGroup(child);
      break;
    }
    if (Clock::now() >= deadline) {
      run.timedOut = true;
      run.status = endGroup(child);
      break;
    }
    // Wakes for output, or after kPollMs to look at the program again.
    poll(&output, 1, kPollMs);
  }
  readAvailable(pipeEnds[0], tail);
  close(pipeEnds[0]);
  run.output = tail.text();
  if (!run.timedOut && !run.interrupted) rememberIfLeft(child);
  return run;
}

void endShowCommands() {
  const std::lock_guard<std::mutex> lock(leftMutex);
  for (const pid_t group : leftGroups) kill(-group, SIGTERM);
  leftGroups.clear();
}

}  // namespace zel::tools
