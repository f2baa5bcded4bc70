/*
 * Searches the USB devices under a sysfs root for one that matches the vendor and product ID but
 * whose device node the caller's check refuses, and words the advice for that node. The node's
 * path is built from the bus and device numbers in sysfs. Both roots and the check are parameters,
 * so the search can run on another directory tree. A device with a missing or malformed attribute
 * is passed over, so an empty result does not prove that access is fine.
 */
#include "tools/device_access.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace zel::tools {

namespace {

// The first line of a sysfs attribute, or nothing.
std::optional<std::string> attribute(const std::filesystem::path& device, const char* name) {
  std::ifstream file(device / name);
  std::string line;
  if (!file || !std::getline(file, line)) return std::nullopt;
  return line;
}

// The whole line must be a number: "12ab" in base 10 stops after 2 of 4 characters and gives
// nothing. stoul throws when there are no digits or the value is too large, and that gives nothing
// too.
std::optional<unsigned long> numberAttribute(const std::filesystem::path& device, const char* name, int base) {
  const std::optional<std::string> text = attribute(device, name);
  if (!text || text->empty()) return std::nullopt;
  size_t used = 0;
  try {
    const unsigned long value = std::stoul(*text, &used, base);
    if (used != text->size()) return std::nullopt;
    return value;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

bool canOpenForReadWrite(const std::string& path) {
#ifdef _WIN32
  (void)path;
  return true;
#else
  // access checks against the real user ID, not the effective one.
  return access(path.c_str(), R_OK | W_OK) == 0;
#endif
}

std::optional<std::string> unopenableDevice(const std::string& sysRoot, const std::string& devRoot, uint16_t vendorId,
                                            uint16_t productId, bool (*canOpen)(const std::string&)) {
  std::error_code error;
  // The error code keeps a missing directory from throwing; a system without it simply yields no
  // device.
  std::filesystem::directory_iterator devices(std::filesystem::path(sysRoot) / "bus/usb/devices", error);
  if (error) return std::nullopt;
  for (const std::filesystem::directory_entry& entry : devices) {
    const std::filesystem::path& device = entry.path();
    const std::optional<unsigned long> vendor = numberAttribute(device, "idVendor", 16);
    const std::optional<unsigned long> product = numberAttribute(device, "idProduct", 16);
    if (!vendor || !product || *vendor != vendorId || *product != productId) continue;
    const std::optional<unsigned long> bus = numberAttribute(device, "busnum", 10);
    const std::optional<unsigned long> address = numberAttribute(device, "devnum", 10);
    // Node names use three digits, so bus 1 and device 7 give /bus/usb/001/007. The limit keeps
    // the name at 16 characters, well within the buffer.
    if (!bus || !address || *bus > 999 || *address > 999) continue;
    char node[32];
    std::snprintf(node, sizeof node, "/bus/usb/%03lu/%03lu", *bus, *address);
    const std::string path = devRoot + node;
    // A matching device that can be opened does not end the search, as a second one may be
    // refused.
    if (!canOpen(path)) return path;
  }
  return std::nullopt;
}

std::string accessAdvice(const std::string& node) {
  return "zel-read: a device with the instrument's vendor and product ID is present, but " + node +
         " cannot be opened for reading and writing by this user\n"
         "zel-read: install the udev rule 70-zel.rules (in lib/udev/rules.d, as the packages do), then unplug "
         "and replug the instrument\n";
}

}  // namespace zel::tools
