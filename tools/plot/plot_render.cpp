// zel-read plot's PNG and PDF: the SVG piped through rsvg-convert into the
// file.
#include "tools/plot/plot_render.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace zel::tools {

#ifdef _WIN32
Outcome<void> writeRenderedSvg(const std::string&, const std::string&, RenderedFormat) {
  return failure<void>("this build writes SVG only (name the file .svg)");
}
#else
namespace {

const char* formatName(RenderedFormat format) { return format == RenderedFormat::Pdf ? "PDF" : "PNG"; }

// The exit status of rsvg-convert that reads the SVG on its standard input
// and writes the rendering to `out`; 127 when it could not be started.
int render(int out, const std::string& svg, RenderedFormat format) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return 127;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
  // Only the fixed arguments: no file name reaches the renderer's command line.
  char program[] = "rsvg-convert";
  char png[] = "--format=png";
  char pdf[] = "--format=pdf";
  char* const argv[] = {program, format == RenderedFormat::Pdf ? pdf : png, nullptr};
  pid_t child = 0;
  const int spawned = posix_spawnp(&child, program, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeEnds[0]);
  if (spawned != 0) {
    close(pipeEnds[1]);
    return 127;
  }
  // A renderer that ends early must not end this process with SIGPIPE.
  struct sigaction ignore {};
  struct sigaction previous {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &previous);
  size_t sent = 0;
  while (sent < svg.size()) {
    const ssize_t n = write(pipeEnds[1], svg.data() + sent, svg.size() - sent);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  close(pipeEnds[1]);
  sigaction(SIGPIPE, &previous, nullptr);
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return 127;
  }
  if (!WIFEXITED(status)) return 126;
  return sent == svg.size() ? WEXITSTATUS(status) : std::max(1, WEXITSTATUS(status));
}

}  // namespace

Outcome<void> writeRenderedSvg(const std::string& path, const std::string& svg, RenderedFormat format) {
  // Rendered beside the file and put in its place only when whole, so that
  // a renderer that fails leaves what was there.
  std::string beside = path + ".XXXXXX";
  const int out = mkostemp(beside.data(), O_CLOEXEC);
  if (out < 0) return failure<void>(std::strerror(errno));
  // mkostemp makes it 0600; a picture is as readable as any file made here.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(out, 0666 & ~mask);
  const int status = render(out, svg, format);
  const bool closed = close(out) == 0;
  if (status == 0 && closed && std::rename(beside.c_str(), path.c_str()) == 0) return success();
  const int renameError = errno;
  std::remove(beside.c_str());
  if (status == 0 && closed) return failure<void>(std::strerror(renameError));
  if (status == 127) {
    return failure<void>(std::string(formatName(format)) +
                         " needs rsvg-convert (Debian librsvg2-bin); name the file .svg for an SVG");
  }
  return failure<void>("rsvg-convert failed");
}
#endif

}  // namespace zel::tools
