// The instruments attached, from sysfs, and why one may not have been
// found: its device node is there but cannot be opened.
#include "tools/cli/session/device_access.h"

#include <algorithm>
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

// The device descriptor at the start of the `descriptors` attribute.
constexpr size_t kDeviceDescriptorSize = 18;
constexpr uint8_t kDeviceDescriptorType = 1;
constexpr size_t kVendorIdOffset = 8;
constexpr size_t kProductIdOffset = 10;

struct Ids {
  unsigned long vendor;
  unsigned long product;
};

// The IDs from idVendor and idProduct, or else from the device descriptor
// (some sysfs trees, emulated ones among them, carry only that).
std::optional<Ids> idsOf(const std::filesystem::path& device) {
  const std::optional<unsigned long> vendor = numberAttribute(device, "idVendor", 16);
  const std::optional<unsigned long> product = numberAttribute(device, "idProduct", 16);
  if (vendor && product) return Ids{*vendor, *product};
  std::ifstream file(device / "descriptors", std::ios::binary);
  unsigned char bytes[kDeviceDescriptorSize] = {};
  if (!file.read(reinterpret_cast<char*>(bytes), sizeof bytes)) return std::nullopt;
  if (bytes[0] != kDeviceDescriptorSize || bytes[1] != kDeviceDescriptorType) return std::nullopt;
  auto word = [&bytes](size_t at) { return static_cast<unsigned long>(bytes[at] | (bytes[at + 1] << 8)); };
  return Ids{word(kVendorIdOffset), word(kProductIdOffset)};
}

// The bus and address from busnum and devnum, where both are there and
// within the three digits of a device node's name.
struct Location {
  unsigned long bus;
  unsigned long address;
};

std::optional<Location> locationOf(const std::filesystem::path& device) {
  const std::optional<unsigned long> bus = numberAttribute(device, "busnum", 10);
  const std::optional<unsigned long> address = numberAttribute(device, "devnum", 10);
  if (!bus || !address || *bus > 999 || *address > 999) return std::nullopt;
  return Location{*bus, *address};
}

}  // namespace

bool canOpenForReadWrite(const std::string& path) {
#ifdef _WIN32
  (void)path;
  return true;
#else
  return access(path.c_str(), R_OK | W_OK) == 0;
#endif
}

std::vector<AttachedDevice> attachedDevices(const std::string& sysRoot, const std::string& devRoot, uint16_t vendorId,
                                            bool (*canOpen)(const std::string&)) {
  std::vector<AttachedDevice> found;
  std::error_code error;
  std::filesystem::directory_iterator devices(std::filesystem::path(sysRoot) / "bus/usb/devices", error);
  if (error) return found;
  for (const std::filesystem::directory_entry& entry : devices) {
    const std::filesystem::path& device = entry.path();
    const std::optional<Ids> ids = idsOf(device);
    if (!ids || ids->vendor != vendorId || ids->product > 0xFFFF) continue;
    const std::optional<Location> location = locationOf(device);
    if (!location) continue;
    char node[32];
    std::snprintf(node, sizeof node, "/bus/usb/%03lu/%03lu", location->bus, location->address);
    const std::string path = devRoot + node;
    found.push_back({static_cast<unsigned>(location->bus), static_cast<unsigned>(location->address),
                     static_cast<uint16_t>(ids->product), path, canOpen(path)});
  }
  std::sort(found.begin(), found.end(), [](const AttachedDevice& a, const AttachedDevice& b) {
    return a.bus != b.bus ? a.bus < b.bus : a.address < b.address;
  });
  return found;
}

std::string deviceLine(const AttachedDevice& device) {
  char where[64];
  std::snprintf(where, sizeof where, "bus %03u address %03u  product ID 0x%04X", device.bus, device.address,
                static_cast<unsigned>(device.productId));
  std::string line = where;
  if (!device.node.empty()) line += "  " + device.node;
  if (device.opens) return line + "  opens";
  return line + "  " + (device.whyShut.empty() ? std::string("this user cannot open it") : device.whyShut);
}

std::optional<std::string> unopenableDevice(const std::string& sysRoot, const std::string& devRoot, uint16_t vendorId,
                                            uint16_t productId, bool (*canOpen)(const std::string&)) {
  for (const AttachedDevice& device : attachedDevices(sysRoot, devRoot, vendorId, canOpen)) {
    if (device.productId == productId && !device.opens) return device.node;
  }
  return std::nullopt;
}

std::string notFoundAdvice(const std::string& sysRoot, uint16_t vendorId, uint16_t productId) {
  char line[192];
  std::snprintf(line, sizeof line, "zel-read: looked for vendor ID 0x%04X and product ID 0x%04X\n",
                static_cast<unsigned>(vendorId), static_cast<unsigned>(productId));
  std::string advice = line;
  std::error_code error;
  std::filesystem::directory_iterator devices(std::filesystem::path(sysRoot) / "bus/usb/devices", error);
  if (error) return advice;
  std::vector<std::string> others;
  for (const std::filesystem::directory_entry& entry : devices) {
    const std::optional<Ids> ids = idsOf(entry.path());
    if (!ids || ids->product != productId || ids->vendor == vendorId || ids->vendor > 0xFFFF) continue;
    // Named by where it is attached, as zel-read list names devices.
    const std::optional<Location> location = locationOf(entry.path());
    if (!location) continue;
    std::snprintf(line, sizeof line,
                  "zel-read: a device of vendor ID 0x%04lX with that product ID is attached (bus %03lu address "
                  "%03lu); this zel-read's libzel was built for vendor ID 0x%04X (ZEL_VENDOR_ID) and does not "
                  "look at it\n",
                  ids->vendor, location->bus, location->address, static_cast<unsigned>(vendorId));
    others.push_back(line);
  }
  std::sort(others.begin(), others.end());
  for (const std::string& other : others) advice += other;
  return advice;
}

std::string accessAdvice(const std::string& node) {
  return "zel-read: a device with the instrument's vendor and product ID is present, but this user cannot open " +
         node + " for reading and writing\n" + udevAdvice();
}

std::string udevAdvice() {
  return "zel-read: the udev rule 70-zel.rules (at the seat) or 70-zel-group.rules (a group) gives access; install "
         "it in /etc/udev/rules.d, reload udev and replug the instrument\n";
}

}  // namespace zel::tools
