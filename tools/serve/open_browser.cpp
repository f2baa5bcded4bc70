// Starts the desktop's browser on the page: xdg-open on a forwarding page
// of our own on Linux, the shell's handler of http addresses
// (ShellExecuteW) on Windows.
#include "tools/serve/open_browser.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

extern char** environ;
#endif

namespace zel::tools::serve {

std::string forwardingPage(const std::string& address) {
  // The address is ours: digits, dots, a colon and a token of hex digits,
  // nothing that HTML would take for markup.
  return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta http-equiv=\"refresh\" content=\"0;url=" +
         address + "\">\n<title>zel-read serve</title>\n</head>\n<body>\n<p><a href=\"" + address +
         "\">Open the meter</a></p>\n</body>\n</html>\n";
}

#ifdef _WIN32

BrowserPage::~BrowserPage() = default;

Outcome<void> BrowserPage::open(const std::string& address) {
  // The address is plain ASCII (digits, a token of hex digits).
  const std::wstring wide(address.begin(), address.end());
  // Above 32 when the handler was started, else an error number.
  const HINSTANCE result = ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  if (reinterpret_cast<INT_PTR>(result) > 32) return success();
  return failure<void>("the shell has no handler for http addresses");
}

#else

namespace {

constexpr mode_t kPrivateFile = 0600;

// $XDG_RUNTIME_DIR when it is a folder of this user's that no one else
// may enter, as the desktop makes it.
std::string runtimeFolder() {
  const char* folder = std::getenv("XDG_RUNTIME_DIR");
  if (folder == nullptr || folder[0] != '/') return {};
  struct stat facts {};
  if (lstat(folder, &facts) != 0 || !S_ISDIR(facts.st_mode) || facts.st_uid != geteuid() ||
      (facts.st_mode & 077) != 0) {
    return {};
  }
  return folder;
}

// A private folder (mode 0700) in the temporary one.
Outcome<std::string> privateFolder() {
  const char* temporary = std::getenv("TMPDIR");
  std::string pattern =
      std::string(temporary != nullptr && temporary[0] == '/' ? temporary : "/tmp") + "/zel-read-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (mkdtemp(name.data()) == nullptr) {
    return failure<std::string>("cannot make a private folder in " + pattern.substr(0, pattern.rfind('/')) + ": " +
                                std::strerror(errno));
  }
  return success(std::string(name.data()));
}

Outcome<void> writePrivateFile(const std::string& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPrivateFile);
  if (fd < 0) return failure<void>("cannot make " + path + ": " + std::strerror(errno));
  bool written = fchmod(fd, kPrivateFile) == 0;
  for (size_t done = 0; written && done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    written = n > 0;
    if (written) done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) written = false;
  if (!written) {
    const int why = errno;
    unlink(path.c_str());
    return failure<void>("cannot write " + path + ": " + std::strerror(why));
  }
  return success();
}

// The opener in a process group of its own, so that Ctrl-C in the
// terminal ends zel-read and not the browser; it is reaped by a thread of
// its own whenever it ends.
Outcome<void> startOpener(const std::string& target) {
  std::string opener = "xdg-open";
  std::string argument = target;
  char* argv[] = {opener.data(), argument.data(), nullptr};
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t child = 0;
  const int failed = posix_spawnp(&child, opener.c_str(), nullptr, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  if (failed != 0) return failure<void>("cannot start xdg-open: " + std::string(std::strerror(failed)));
  std::thread([child] {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return success();
}

}  // namespace

BrowserPage::~BrowserPage() {
  if (!path_.empty()) unlink(path_.c_str());
  if (!folder_.empty()) rmdir(folder_.c_str());
}

Outcome<void> BrowserPage::open(const std::string& address) {
  if (path_.empty()) {
    std::string folder = runtimeFolder();
    if (folder.empty()) {
      const Outcome<std::string> made = privateFolder();
      if (!made) return failure<void>(made.error);
      folder_ = folder = *made;
    }
    const std::string path = folder + "/zel-read-serve-" + std::to_string(getpid()) + ".html";
    // One left by an earlier zel-read of the same process number.
    unlink(path.c_str());
    if (Outcome<void> written = writePrivateFile(path, forwardingPage(address)); !written) return written;
    path_ = path;
  }
  return startOpener(path_);
}

#endif

}  // namespace zel::tools::serve
