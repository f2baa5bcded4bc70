// What the process holds, read from /proc: open file descriptors and
// resident memory. A libusb context or device handle left open shows as
// file descriptors that stay.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <fstream>

namespace zel::fault {

inline size_t openFileDescriptors() {
  size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++count;
  }
  // The directory iterator's own descriptor was counted too; it is the
  // same one every time, so the count compares fairly.
  return count;
}

inline size_t residentKilobytes() {
  std::ifstream statm("/proc/self/statm");
  size_t pages = 0;
  size_t resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<size_t>(sysconf(_SC_PAGESIZE)) / 1024;
}

}  // namespace zel::fault
