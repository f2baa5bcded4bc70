// Exclusive temporary files beside their output, and file identity.
#include "tools/platform/replacing_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "tools/platform/wide_text_windows.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace zel::tools {

namespace {

constexpr int kNameAttempts = 16;

std::string temporaryName(const std::string& path) {
  static std::mt19937_64 draw{std::random_device{}()};
  static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string name = path + ".tmp-";
  for (int i = 0; i < 10; ++i) name += digits[draw() % (sizeof digits - 1)];
  return name;
}

#ifdef _WIN32
// A new file's handle; INVALID_HANDLE_VALUE with `error` set, or with
// `taken` when the name was in use.
HANDLE createNew(const std::string& name, bool& taken, std::string& error) {
  HANDLE file = CreateFileW(utf16(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    taken = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS;
    error = systemMessage(code);
  }
  return file;
}

bool writeAll(HANDLE file, const std::string& bytes, std::string& error) {
  size_t done = 0;
  while (done < bytes.size()) {
    DWORD wrote = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 20));
    if (!WriteFile(file, bytes.data() + done, chunk, &wrote, nullptr)) {
      error = systemMessage(GetLastError());
      return false;
    }
    done += wrote;
  }
  return true;
}

Outcome<void> putInPlace(const std::string& from, const std::string& to) {
  if (MoveFileExW(utf16(from).c_str(), utf16(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return success();
  const std::string reason = systemMessage(GetLastError());
  DeleteFileW(utf16(from).c_str());
  return failure<void>("cannot replace it: " + reason);
}
#endif

}  // namespace

#ifdef _WIN32
Outcome<void> replaceWithNewFile(const std::string& path, const std::string& bytes) {
  std::string error;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::string name = temporaryName(path);
    bool taken = false;
    HANDLE file = createNew(name, taken, error);
    if (file == INVALID_HANDLE_VALUE) {
      if (taken) continue;
      return failure<void>("cannot make a temporary file beside it: " + error);
    }
    const bool written = writeAll(file, bytes, error);
    CloseHandle(file);
    if (!written) {
      DeleteFileW(utf16(name).c_str());
      return failure<void>(error);
    }
    return putInPlace(name, path);
  }
  return failure<void>("cannot make a temporary file beside it: " + error);
}

bool sameFile(const std::string& a, const std::string& b) {
  const auto identity = [](const std::string& name, BY_HANDLE_FILE_INFORMATION& info) {
    HANDLE file = CreateFileW(utf16(name).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool known = GetFileInformationByHandle(file, &info) != 0;
    CloseHandle(file);
    return known;
  };
  BY_HANDLE_FILE_INFORMATION first{};
  BY_HANDLE_FILE_INFORMATION second{};
  const bool firstExists = identity(a, first);
  const bool secondExists = identity(b, second);
  if (!firstExists || !secondExists) return !firstExists && !secondExists && a == b;
  return first.dwVolumeSerialNumber == second.dwVolumeSerialNumber && first.nFileIndexHigh == second.nFileIndexHigh &&
         first.nFileIndexLow == second.nFileIndexLow;
}
#else
Outcome<void> replaceWithNewFile(const std::string& path, const std::string& bytes) {
  int fd = -1;
  std::string name;
  for (int attempt = 0; attempt < kNameAttempts && fd < 0; ++attempt) {
    name = temporaryName(path);
    // The process's umask applies to 0666, as for any file it writes.
    fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST)
      return failure<void>(std::string("cannot make a temporary file beside it: ") + std::strerror(errno));
  }
  if (fd < 0) return failure<void>(std::string("cannot make a temporary file beside it: ") + std::strerror(EEXIST));
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      const int reason = errno;
      close(fd);
      unlink(name.c_str());
      return failure<void>(std::strerror(reason));
    }
    done += static_cast<size_t>(wrote);
  }
  if (close(fd) != 0) {
    const int reason = errno;
    unlink(name.c_str());
    return failure<void>(std::strerror(reason));
  }
  if (std::rename(name.c_str(), path.c_str()) != 0) {
    const int reason = errno;
    unlink(name.c_str());
    return failure<void>(std::string("cannot replace it: ") + std::strerror(reason));
  }
  return success();
}

bool sameFile(const std::string& a, const std::string& b) {
  struct stat first {};
  struct stat second {};
  const bool firstExists = stat(a.c_str(), &first) == 0;
  const bool secondExists = stat(b.c_str(), &second) == 0;
  if (!firstExists || !secondExists) return !firstExists && !secondExists && a == b;
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}
#endif

}  // namespace zel::tools
