// The sysfs attributes that zel-read list and its advice read (idVendor,
// idProduct, busnum, devnum, descriptors), as a small tree of devices in a
// temporary folder made from the input: never a crash, and every device
// listed or named has IDs of at most 0xFFFF and a bus and address of at
// most 999, in lines that each end where they should.
//
// The input: u16 vendor ID and u16 product ID looked for, then up to
// kMaxDevices devices, each its five attributes in that order, each one
// length byte (kAbsent: no such file) and that many bytes.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "tests/fuzz/fuzz_input.h"
#include "tests/fuzz/parser_fuzz.h"
#include "tools/cli/session/device_access.h"

namespace {

using zelfuzz::require;

constexpr size_t kMaxDevices = 6;
constexpr uint8_t kAbsent = 0xFF;
constexpr const char* kAttributes[] = {"idVendor", "idProduct", "busnum", "devnum", "descriptors"};

// A temporary folder of the process's own, removed when it ends.
class Folder {
 public:
  Folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zel-fuzz-sysfs-XXXXXX").string();
    require(mkdtemp(pattern.data()) != nullptr);
    path_ = pattern;
  }
  ~Folder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

const std::filesystem::path& root() {
  static const Folder folder;
  return folder.path();
}

// Rebuilds root()/bus/usb/devices from the input; gives the number of
// devices made.
size_t makeTree(zelfuzz::InputReader& input) {
  const std::filesystem::path devices = root() / "bus/usb/devices";
  std::filesystem::remove_all(devices);
  std::filesystem::create_directories(devices);
  size_t count = 0;
  for (; count < kMaxDevices && !input.done(); ++count) {
    const std::filesystem::path device = devices / ("1-" + std::to_string(count + 1));
    std::filesystem::create_directory(device);
    for (const char* name : kAttributes) {
      const uint8_t length = input.u8();
      if (length == kAbsent) continue;
      std::string bytes;
      for (uint8_t i = 0; i < length; ++i) bytes += static_cast<char>(input.u8());
      std::ofstream(device / name, std::ios::binary) << bytes;
    }
  }
  return count;
}

bool opensEvery(const std::string&) { return true; }

void checkListed(const std::string& devRoot, uint16_t vendorId, size_t made) {
  const std::vector<zel::tools::AttachedDevice> listed =
      zel::tools::attachedDevices(root().string(), devRoot, vendorId, opensEvery);
  require(listed.size() <= made);
  for (size_t i = 0; i < listed.size(); ++i) {
    const zel::tools::AttachedDevice& device = listed[i];
    require(device.bus <= 999 && device.address <= 999);
    char node[32];
    std::snprintf(node, sizeof node, "/bus/usb/%03u/%03u", device.bus, device.address);
    require(device.node == devRoot + node);
    require(device.opens);
    if (i > 0) {
      const zel::tools::AttachedDevice& before = listed[i - 1];
      require(before.bus < device.bus || (before.bus == device.bus && before.address <= device.address));
    }
  }
}

// Every line of the advice is whole; a device it names is within range.
void checkAdvice(uint16_t vendorId, uint16_t productId, size_t made) {
  const std::string advice = zel::tools::notFoundAdvice(root().string(), vendorId, productId);
  require(!advice.empty() && advice.back() == '\n');
  size_t lines = 0;
  for (size_t start = 0; start < advice.size(); ++lines) {
    const size_t end = advice.find('\n', start);
    const std::string line = advice.substr(start, end - start);
    require(line.rfind("zel-read: ", 0) == 0);
    if (lines > 0) {
      unsigned long vendor = 0;
      unsigned long bus = 0;
      unsigned long address = 0;
      require(
          std::sscanf(line.c_str(),
                      "zel-read: a device of vendor ID 0x%lX with that product ID is attached (bus %lu address %lu)",
                      &vendor, &bus, &address) == 3);
      require(vendor <= 0xFFFF && vendor != vendorId && bus <= 999 && address <= 999);
      const std::string end = "does not look at it";
      require(line.size() >= end.size() && line.compare(line.size() - end.size(), end.size(), end) == 0);
    }
    start = end + 1;
  }
  require(lines <= made + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zelfuzz::InputReader input(data, size);
  const uint16_t vendorId = input.u16();
  const uint16_t productId = input.u16();
  const size_t made = makeTree(input);
  checkListed("/dev", vendorId, made);
  checkAdvice(vendorId, productId, made);
  return 0;
}
