// Why the instrument was not found, from a fake sysfs tree: a device with
// its IDs whose node this user cannot open.
#include "tools/cli/device_access.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace zel::tools {
namespace {

class FakeSysfs : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::filesystem::temp_directory_path() /
            ("zel-sysfs-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_ / "bus/usb/devices");
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  void device(const std::string& name, const std::string& vendor, const std::string& product, int bus, int address) {
    const std::filesystem::path dir = root_ / "bus/usb/devices" / name;
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "idVendor") << vendor << "\n";
    std::ofstream(dir / "idProduct") << product << "\n";
    std::ofstream(dir / "busnum") << bus << "\n";
    std::ofstream(dir / "devnum") << address << "\n";
  }

  // A device whose sysfs entry has only the descriptors, no idVendor or
  // idProduct.
  void describedDevice(const std::string& name, uint16_t vendor, uint16_t product, int bus, int address) {
    const std::filesystem::path dir = root_ / "bus/usb/devices" / name;
    std::filesystem::create_directories(dir);
    const unsigned char descriptor[18] = {18,
                                          1,
                                          0x00,
                                          0x02,
                                          0,
                                          0,
                                          0,
                                          64,
                                          static_cast<unsigned char>(vendor & 0xFF),
                                          static_cast<unsigned char>(vendor >> 8),
                                          static_cast<unsigned char>(product & 0xFF),
                                          static_cast<unsigned char>(product >> 8),
                                          0,
                                          1,
                                          1,
                                          2,
                                          3,
                                          1};
    std::ofstream(dir / "descriptors", std::ios::binary)
        .write(reinterpret_cast<const char*>(descriptor), sizeof descriptor);
    std::ofstream(dir / "busnum") << bus << "\n";
    std::ofstream(dir / "devnum") << address << "\n";
  }

  std::optional<std::string> find(uint16_t vendor, uint16_t product, bool (*canOpen)(const std::string&)) {
    return unopenableDevice(root_.string(), "/dev", vendor, product, canOpen);
  }

  std::filesystem::path root_;
};

bool refusesOne(const std::string& path) { return path != "/dev/bus/usb/003/017"; }
bool opensAll(const std::string&) { return true; }

TEST_F(FakeSysfs, NamesTheNodeOfTheDeviceThatCannotBeOpened) {
  device("1-1", "1d6b", "0002", 1, 1);
  device("3-2", "ffff", "0001", 3, 17);
  device("3-2:1.0", "", "", 3, 17);  // an interface: no IDs of its own
  EXPECT_EQ(find(0xFFFF, 0x0001, refusesOne), std::optional<std::string>("/dev/bus/usb/003/017"));
}

TEST_F(FakeSysfs, NothingWhenTheDeviceOpensIsAbsentOrHasOtherIds) {
  device("3-2", "ffff", "0001", 3, 17);
  struct Case {
    const char* name;
    uint16_t vendor;
    uint16_t product;
    bool (*canOpen)(const std::string&);
  };
  const Case cases[] = {
      {"it opens", 0xFFFF, 0x0001, opensAll},
      {"another product ID", 0xFFFF, 0x0002, refusesOne},
      {"another vendor ID", 0x1234, 0x0001, refusesOne},
  };
  for (const Case& c : cases) EXPECT_FALSE(find(c.vendor, c.product, c.canOpen)) << c.name;
}

TEST_F(FakeSysfs, TheIdsMayComeFromTheDeviceDescriptor) {
  describedDevice("1-1", 0x1234, 0x0001, 1, 2);
  describedDevice("3-2", 0xFFFF, 0x0001, 3, 17);
  EXPECT_EQ(find(0xFFFF, 0x0001, refusesOne), std::optional<std::string>("/dev/bus/usb/003/017"));
  EXPECT_FALSE(find(0xFFFF, 0x0002, refusesOne));
}

TEST_F(FakeSysfs, NoSysfsAtAllIsNoReason) {
  EXPECT_FALSE(unopenableDevice((root_ / "missing").string(), "/dev", 0xFFFF, 1, refusesOne));
}

TEST(AccessAdvice, NamesTheNodeAndTheUdevRule) {
  const std::string advice = accessAdvice("/dev/bus/usb/003/017");
  EXPECT_NE(advice.find("/dev/bus/usb/003/017"), std::string::npos) << advice;
  EXPECT_NE(advice.find("70-zel.rules"), std::string::npos) << advice;
}

}  // namespace
}  // namespace zel::tools
